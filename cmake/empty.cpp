// Placeholder source: a shared library target needs one of its own.
