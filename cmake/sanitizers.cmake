# Build type "asan": AddressSanitizer and UndefinedBehaviorSanitizer. Its
# debug information is the line tables and function names (-g1): enough for
# the sanitizers' stack traces, at a fraction of the full information's disk
# and compile memory.
set(_qel_san "-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined")
set(CMAKE_C_FLAGS_ASAN "-O1 -g1 ${_qel_san}" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_ASAN "-O1 -g1 ${_qel_san}" CACHE STRING "" FORCE)
set(CMAKE_EXE_LINKER_FLAGS_ASAN "${_qel_san}" CACHE STRING "" FORCE)
set(CMAKE_SHARED_LINKER_FLAGS_ASAN "${_qel_san}" CACHE STRING "" FORCE)
