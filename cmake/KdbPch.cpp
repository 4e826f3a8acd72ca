// The translation unit that makes a shared precompiled header (see
// kdb_pch in cmake/KdbLibrary.cmake); it holds nothing of its own.
