// The one source of the targets that own a precompiled header (cmake/Quellmark.cmake).
