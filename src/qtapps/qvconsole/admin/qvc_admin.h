// The administration library's start-up: main and the test main call it
// once. It installs the dialogs of the database view's administration
// actions and registers the security class view.
#pragma once

void registerAdmin();
