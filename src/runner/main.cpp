// qel-runner: runs one application directory.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/process/process.h"
#include "qel_util/code_pages.h"
#include "qel_util/heap_growth.h"
#include "qel_util/log.h"
#include "runner/entry.h"

int main(int argc, char** argv) {
  // Before any thread starts: start-up's heaps grow in large steps until
  // the first frame with the application's views.
  qel_util::heap_growth::begin_start_up_growth();
  // A first touch of code brings in its own page rather than the kernel's
  // 64 KiB around it: the libraries' code that the runner calls lies
  // scattered among code it never calls (qel_util/code_pages.h). The hello
  // page's peak resident set falls by about 2.7 MiB, for about 0.1 ms of
  // registrations. Where the kernel cannot do that, the loaded code's
  // mapping areas are cut to 16 KiB instead (about 2 MiB less, for about
  // 2.5 ms); their areas (about 1,200) stay far below the kernel's limit of
  // a process's mapping areas (65,530 by default).
  (void)qel_util::code_pages::narrow_code_faults(16 * 1024, 8 * 1024);
  // The loader has relocated every object and the constructors have run:
  // the code and tables they read need not stay resident through the start
  // (their pages come back from the files when read again). The runner
  // gives its code pages back once more at its first frame with the
  // application's views.
  (void)qel_util::code_pages::release_code_pages();
  // A write to a child whose input is gone fails with EPIPE instead of
  // ending the runner.
  os::process::initialise();
  std::vector<std::string> args(argv, argv + argc);
  const runner::EntryResult result = runner::run_entry(args);
  if (!result.end_at_once) return result.status;
  // The UI thread (and what it started) may still run: end the process now,
  // without static destructors racing with them.
  if (auto* logger = qel_util::log::logger()) logger->flush();
  std::fflush(nullptr);
  std::_Exit(result.status);
}
