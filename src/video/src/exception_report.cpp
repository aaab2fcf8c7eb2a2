/*
 * Sends an exception to the calling thread's reporter if one is set, else to the process-wide
 * reporter read under a mutex, else prints its message to stderr. Each setter swaps in the new
 * reporter and returns the old one.
 */
#include "video/exception_report.h"

#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace clipsmith {

namespace {
std::mutex gLock;
TExceptionReporter gReporter;
thread_local TExceptionReporter tThreadReporter;
}  // namespace

TExceptionReporter SetThreadExceptionReporter(TExceptionReporter reporter) {
  // Thread-local, so no lock is needed.
  std::swap(tThreadReporter, reporter);
  return reporter;
}

TExceptionReporter SetExceptionReporter(TExceptionReporter reporter) {
  std::lock_guard lk(gLock);
  std::swap(gReporter, reporter);
  return reporter;
}

void ReportException(std::exception_ptr e) noexcept {
  // Copied, so the global reporter runs outside the lock and can itself call SetExceptionReporter
  // without deadlock.
  TExceptionReporter reporter = tThreadReporter;
  if (!reporter) {
    std::lock_guard lk(gLock);
    reporter = gReporter;
  }
  try {
    if (reporter) {
      reporter(e);
      return;
    }
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "clipsmith: %s\n", ex.what());
  } catch (...) {
    std::fprintf(stderr, "clipsmith: unknown error\n");
  }
}

}  // namespace clipsmith
