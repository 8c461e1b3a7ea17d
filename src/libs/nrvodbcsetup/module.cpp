// libqv7odbcs.so is the static core with only the entry points exported
// (qv7odbcs.map).
