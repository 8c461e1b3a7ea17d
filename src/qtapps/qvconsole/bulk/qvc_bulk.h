// The bulk transfer folder's start-up: main() and the test programs call it
// once after the core's registerEventTypes(). It registers the jobs' event
// types and installs the table saver behind the result grids' "Save Table";
// further calls change nothing.
#pragma once

void registerBulk();
