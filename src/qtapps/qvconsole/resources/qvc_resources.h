// The console's pictures, compiled into the program under the prefix /images.
#pragma once

// Makes the pictures reachable. main() and the test main call it once: the
// resource data sits in a static library, whose objects the linker keeps
// only when something refers to them.
void initConsoleResources();
