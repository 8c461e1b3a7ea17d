// The shared library's own translation unit: the driver's code comes whole
// from the nrvodbc library, and the version script decides what is seen.
