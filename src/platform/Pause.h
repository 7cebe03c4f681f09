// The links' fixed pauses (the device relies on their pacing). A pause is a plain sleep.
#pragma once

void Pause(int milliseconds);
