# Images: `make images` redraws res/ with the generator; `make gallery` renders every control
# in every state to PNG files under $(BUILD)/gallery.
.PHONY: images gallery

images: configure
	cmake --build $(BUILD) --target mq5830_resgen -j $(JOBS)
	QT_QPA_PLATFORM=offscreen $(BUILD)/tools/resgen/mq5830_resgen res

gallery: configure
	cmake --build $(BUILD) --target mq5830_gallery -j $(JOBS)
	QT_QPA_PLATFORM=offscreen $(BUILD)/tools/gallery/mq5830_gallery $(BUILD)/gallery
