// The bulk transfer folder's start-up: main() and the test programs call it
// once after the core's registerEventTypes(); further calls do nothing.
#pragma once

void registerBulk();
