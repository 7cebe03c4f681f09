# `make sim`: build and start the simulated switcher on a free TCP port and a pseudo-terminal.
# Pass its flags in SIM_ARGS, e.g. make sim SIM_ARGS="--tcp 0 --scenario slow --param 20".
# `make sim-scenarios` lists the fault scenarios it knows.
SIM_EXE ?= $(BUILD)/tools/mq5830-sim/mq5830-sim
SIM_ARGS ?= --tcp 0 --pty

.PHONY: sim sim-scenarios sim-build

sim-build: configure
	cmake --build $(BUILD) --target mq5830-sim -j $(JOBS)

sim: sim-build
	$(SIM_EXE) $(SIM_ARGS)

sim-scenarios: sim-build
	$(SIM_EXE) --list-scenarios
