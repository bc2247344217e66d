# Build type "asan": AddressSanitizer and UndefinedBehaviorSanitizer. Its
# debug information is the line tables and function names (-g1): enough for
# the sanitizers' stack traces, at a fraction of the full information's disk
# and compile memory. It optimises for debugging (-Og): every memory access
# stays instrumented, and against -O1 a library's batch compiles in about
# three quarters of the time (qel_core's 54 -> 39 CPU seconds, the script
# host's 23 -> 17), for tests that take 52 s on 8 cores instead of 48.
set(_qel_san "-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined")
set(CMAKE_C_FLAGS_ASAN "-Og -g1 ${_qel_san}" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_ASAN "-Og -g1 ${_qel_san}" CACHE STRING "" FORCE)
# Its programs are not position-independent: instrumented globals and their
# metadata gave each test program about 1.4 million load-time relocations
# (34 MB of them in os_tests), applied again by every test process, which
# ctest starts once per test.
set(CMAKE_EXE_LINKER_FLAGS_ASAN "${_qel_san} -no-pie" CACHE STRING "" FORCE)
set(CMAKE_SHARED_LINKER_FLAGS_ASAN "${_qel_san}" CACHE STRING "" FORCE)
