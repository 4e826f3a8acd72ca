#pragma once
// Opcodes of the module byte code, the statement layer around the core's
// expression code.
