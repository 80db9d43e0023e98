#include "lumaset/cli/entry.h"

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <typeinfo>

#include "lumaset/abnormal_end.h"
#include "lumaset/cli/front_end.h"
#include "lumaset/context.h"
#include "lumaset/lumaset_exception.h"
#include "platform/process_runner.h"
#include "platform/version.h"

namespace lumaset {

namespace {

std::string demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                  std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(name);
}

// The type name of the exception being handled.
std::string current_exception_type() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  return type ? demangle(type->name()) : std::string("unknown");
}

void flush_all() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
}

// An unexpected failure: with an empty text it is named by its type and the
// run ends with status 2; otherwise it is a defect, and the process ends
// abnormally after asking for a report.
int unexpected_failure(const std::string& text) {
  if (text.empty()) {
    std::cout << "Exception: " << current_exception_type() << std::endl;
    return 2;
  }
  flush_all();
  std::cerr << "Unhandled exception (" << text
            << "). Please report this as a bug at " LUMASET_ISSUE_TRACKER "." << std::endl;
  flush_all();
  end_abnormally();
}

// Output that could not be written (a full disk, a closed descriptor) is a
// failure of the run, not a silent success.
void check_output_written() {
  std::cout.flush();
  if (std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cout)
    throw LumasetException("Failed to write to standard output");
}

}  // namespace

int lumaset_entry(int argc, char** argv) {
  platform::ProcessRunner runner;
  Context context = context_from_process();
  context.runner = &runner;
  if (argc > 0 && argv[0] != nullptr) context.entry_file = argv[0];
  try {
    const int status = lumaset_main(argc, argv, context);
    check_output_written();
    return status;
  } catch (const LumasetException& e) {
    flush_all();
    std::cerr << e.text(context.entry_file) << std::endl;
    return 1;
  } catch (const std::exception& e) {
    return unexpected_failure(e.what());
  } catch (...) {
    return unexpected_failure("");
  }
}

}  // namespace lumaset
