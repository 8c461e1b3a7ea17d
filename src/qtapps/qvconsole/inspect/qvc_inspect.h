// The inspector's start-up: main and the test main call it once.
#pragma once

// Registers the object inspectors with the database view.
void registerInspectorViews();
