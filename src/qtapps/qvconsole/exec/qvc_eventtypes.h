// The console's own event types. Worker threads never touch widgets: they
// post events that the receiver's customEvent turns into GUI work. The types
// are numbered once, in a fixed order, by registerEventTypes(), which main()
// and the test main call right after the application object exists. No type
// registers itself from a static initialiser: the linker drops objects of a
// static library that nothing references, and with them their initialisers.
#pragma once

// Registers the types of the console core. Further calls do nothing.
void registerEventTypes();
