/*
 * Turns a target layout into xrandr argument vectors, then runs or prints them. Planning starts no
 * program: get_fb_dimensions measures the layout, collect_operations sorts the outputs into
 * resets, disables and enables, and paired_runs packs the remaining operations into runs of at
 * most two. The finished ApplyPlan goes to execute_plan, which picks one of two prepared endings
 * according to how the disable run went. What place learns about the top-left corner reaches
 * paired_runs through the order of enable_outputs and the flags beside it.
 */
#include "lumaset/apply.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lumaset/lumaset_exception.h"
#include "lumaset/xrandr_version.h"

namespace lumaset {

namespace {

using Operation = std::vector<std::string>;

std::string join_blank(const platform::Argv& argv) {
  std::string out;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i) out += ' ';
    out += argv[i];
  }
  return out;
}

// A whole text read as one decimal integer (optional "-").
bool read_integer(const std::string& text, long long& value) {
  if (text.empty()) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (size_t j = i; j < text.size(); ++j)
    if (!std::isdigit(static_cast<unsigned char>(text[j]))) return false;
  // Digits alone can still exceed a long long; stoll then throws and the text counts as
  // unreadable.
  try {
    value = std::stoll(text);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// A whole text read as one floating-point number (blanks around allowed).
bool read_double(const std::string& text, double& value) {
  size_t begin = text.find_first_not_of(" \t");
  size_t end = text.find_last_not_of(" \t");
  if (begin == std::string::npos) return false;
  std::string trimmed = text.substr(begin, end - begin + 1);
  try {
    size_t used = 0;
    // stod stops at the first character it cannot use, so a leftover as in "1.5x" (3 of 4
    // characters used) makes the text unreadable.
    value = std::stod(trimmed, &used);
    return used == trimmed.size();
  } catch (const std::exception&) {
    return false;
  }
}

// The first "<3+ digits>x<3+ digits>" in a mode name.
std::optional<std::pair<int, int>> mode_size(const std::string& mode) {
  for (size_t start = 0; start < mode.size(); ++start) {
    if (!std::isdigit(static_cast<unsigned char>(mode[start]))) continue;
    // A start inside a digit run would end at the same place with fewer digits, so it cannot match
    // where the run's first digit did not.
    if (start > 0 && std::isdigit(static_cast<unsigned char>(mode[start - 1]))) continue;
    size_t i = start;
    while (i < mode.size() && std::isdigit(static_cast<unsigned char>(mode[i]))) ++i;
    // In "1920x1080" the first run ends at index 4 on the x, and the height spans indexes 5 to 8.
    // In "12x1080" the width is too short and no later run is followed by an x, so there is no
    // size.
    if (i - start < 3 || i >= mode.size() || mode[i] != 'x') continue;
    size_t h_start = i + 1, j = h_start;
    while (j < mode.size() && std::isdigit(static_cast<unsigned char>(mode[j]))) ++j;
    if (j - h_start < 3) continue;
    try {
      return std::make_pair(std::stoi(mode.substr(start, i - start)),
                            std::stoi(mode.substr(h_start, j - h_start)));
    } catch (const std::out_of_range&) {
      throw std::invalid_argument("Invalid mode `" + mode + "': size out of range");
    }
  }
  return std::nullopt;
}

// Digits at `text[i]`; advances i. False when there are none.
bool take_digits(const std::string& text, size_t& i, double& value) {
  size_t start = i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  if (i == start) return false;
  value = std::stod(text.substr(start, i - start));
  return true;
}

// Panning "WxH[+X[+Y]]..." read from its start: the extent (W + X, H + Y).
std::optional<std::pair<double, double>> panning_extent(const std::string& panning) {
  // "1920x1080+100+50" gives (2020, 1130). An absent offset counts as 0, while an absent width or
  // height makes the whole text unreadable. Text after the second offset is ignored.
  size_t i = 0;
  double w = 0, h = 0, x = 0, y = 0;
  if (!take_digits(panning, i, w)) return std::nullopt;
  if (i >= panning.size() || panning[i] != 'x') return std::nullopt;
  ++i;
  if (!take_digits(panning, i, h)) return std::nullopt;
  size_t save = i;
  if (i < panning.size() && panning[i] == '+') {
    ++i;
    if (take_digits(panning, i, x)) {
      save = i;
      if (i < panning.size() && panning[i] == '+') {
        ++i;
        if (!take_digits(panning, i, y)) i = save;
      }
    } else {
      i = save;
    }
  }
  return std::make_pair(w + x, h + y);
}

// A transform: nine numbers separated by commas.
std::vector<double> read_transform(const std::string& name, const std::string& transform) {
  std::vector<double> m;
  size_t start = 0;
  for (;;) {
    const size_t comma = transform.find(',', start);
    double v = 0;
    // An empty piece, as in "1,,0" or after a trailing comma, is no number either and throws here.
    if (!read_double(transform.substr(start, comma == std::string::npos ? std::string::npos : comma - start), v))
      throw std::invalid_argument("Transform `" + transform + "' of output " + name + " is not a list of numbers");
    m.push_back(v);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (m.size() != 9)
    throw std::invalid_argument("Transform `" + transform + "' of output " + name + " does not hold nine numbers");
  return m;
}

// Gives null both for an absent option and for one that stands without a value. The pointer leads
// into the output's own options, so it must not outlive them.
const std::string* option_value(const XrandrOutput& output, const std::string& key) {
  auto it = output.options.find(key);
  if (it == output.options.end() || !it->second) return nullptr;
  return &*it->second;
}

void pause(std::chrono::milliseconds delay) {
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
}


// The extent of one active output: its mode's size, transformed, turned and
// moved by its position, or its panning area. Nothing when the mode holds no
// size.
std::optional<std::pair<double, double>> output_extent(const std::string& name, const XrandrOutput& output) {
  const std::string* mode = option_value(output, "mode");
  if (mode == nullptr)
    throw std::invalid_argument("Output " + name + " has no mode to compute the screen size from");
  auto size = mode_size(*mode);
  if (!size) return std::nullopt;
  // The steps below build on each other. A 1920x1080 mode with transform "2,0,0,0,2,0,0,0,1"
  // becomes 3840x2160, rotated left 2160x3840, and at position 1920x0 it reaches to 4080x3840.
  double w = size->first, h = size->second;

  if (const std::string* transform = option_value(output, "transform")) {
    const std::vector<double> m = read_transform(name, *transform);
    // The nine numbers are a 3x3 matrix in row order, applied to the corner (w, h, 1); the last
    // row gives the divisor for both coordinates.
    const double divisor = m[6] * w + m[7] * h + m[8];
    if (divisor == 0)
      throw std::invalid_argument("Transform `" + *transform + "' of output " + name + " divides by zero");
    // Both results are computed before w and h change, since the second row needs the old width.
    const double nw = (m[0] * w + m[1] * h + m[2]) / divisor;
    const double nh = (m[3] * w + m[4] * h + m[5]) / divisor;
    w = nw;
    h = nh;
  }

  if (const std::string* rotate = option_value(output, "rotate"))
    if (*rotate == "left" || *rotate == "right") std::swap(w, h);

  if (const std::string* pos = option_value(output, "pos")) {
    const size_t x = pos->find('x');
    long long left = 0, top = 0;
    if (x == std::string::npos || !read_integer(pos->substr(0, x), left) ||
        !read_integer(pos->substr(x + 1), top))
      throw std::invalid_argument("Position `" + *pos + "' of output " + name +
                                  " is not two integers joined by x");
    w += static_cast<double>(left);
    h += static_cast<double>(top);
  }

  // A readable panning area replaces the whole result, position included, because it brings its
  // own offsets. One that cannot be read is passed over and the mode's extent stands.
  if (const std::string* panning = option_value(output, "panning"))
    if (auto extent = panning_extent(*panning)) return extent;
  return std::make_pair(w, h);
}

// What walking the target's outputs in sort-key order yields.
struct Operations {
  std::vector<Operation> auxiliary_changes_pre;
  std::vector<Operation> disable_outputs;
  std::vector<Operation> enable_outputs;  // in placement order
  // Enabled target outputs that are on at present; at 0, plan_configuration holds one disable
  // back.
  int remain_active_count = 0;
  bool found_top_left_monitor = false;
  bool found_left_monitor = false;
  bool found_top_monitor = false;
};

// With xrandr 1.3 or later: a transform or panning of the current output is
// reset first; a default value the target would only restate is dropped.
void plan_resets(const std::string& name, const XrandrOutput& current, Operation& option_vector,
                 std::vector<Operation>& auxiliary_changes_pre) {
  static const std::pair<const char*, const char*> resets[] = {{"transform", "none"}, {"panning", "0x0"}};
  for (const auto& [option, reset_value] : resets) {
    // A setting the output has now is cleared even if the target sets it again, so the target's
    // own flag stays in its vector.
    if (current.options.contains(option)) {
      auxiliary_changes_pre.push_back({"--output", name, std::string("--") + option, reset_value});
      continue;
    }
    auto flag = std::find(option_vector.begin(), option_vector.end(), std::string("--") + option);
    if (flag == option_vector.end() || flag + 1 == option_vector.end()) continue;
    const OptionValue& default_value = XrandrOutput::XRANDR_DEFAULTS.at(option);
    // Flag and value leave together, or the value would stand as a stray argument. The erase
    // invalidates flag, which is looked up afresh for the next option.
    if (default_value && *(flag + 1) == *default_value) option_vector.erase(flag, flag + 2);
  }
}

// Until the top-left output is found, the first top-left, left and top
// outputs go to the front of the enables; every other output to the end.
void place(const XrandrOutput& target, Operation option_vector, Operations& ops) {
  std::vector<Operation>& enables = ops.enable_outputs;
  if (!ops.found_top_left_monitor) {
    const std::string* pos_value = option_value(target, "pos");
    const std::string pos = pos_value ? *pos_value : "0x0";
    bool* found = nullptr;
    // Tested first, because "0x0" also starts with "0x" and ends with "x0".
    if (pos == "0x0")
      found = &ops.found_top_left_monitor;
    else if (!ops.found_left_monitor && pos.starts_with("0x"))
      found = &ops.found_left_monitor;
    else if (!ops.found_top_monitor && pos.ends_with("x0"))
      found = &ops.found_top_monitor;
    if (found) {
      *found = true;
      // Outputs arriving as 0x1080, 1920x0, 0x0 end up as 0x0, 1920x0, 0x1080. Once the top-left
      // one is in, nothing is put before it.
      enables.insert(enables.begin(), std::move(option_vector));
      return;
    }
  }
  enables.push_back(std::move(option_vector));
}

Operations collect_operations(const Configuration& new_configuration,
                              const Configuration& current_configuration, const Version& version) {
  const bool xrandr_13 = version >= Version("1.3.0");
  Operations ops;
  for (const auto& name : names_by_sort_key(new_configuration)) {
    const XrandrOutput& target = new_configuration.at(name);
    // An output without an EDID is switched off even when the target has it on. Outputs to disable
    // need not exist in the current configuration.
    if (!target.has_edid() || target.is_off()) {
      ops.disable_outputs.push_back(target.option_vector(version));
      continue;
    }
    const XrandrOutput* current = current_configuration.get(name);
    if (current == nullptr)
      throw LumasetException("New profile configures output " + name +
                             " which does not exist in current xrandr --verbose output. "
                             "Don't know how to proceed.");
    if (!current->is_off()) ++ops.remain_active_count;
    Operation option_vector = target.option_vector(version);
    if (xrandr_13) plan_resets(name, *current, option_vector, ops.auxiliary_changes_pre);
    place(target, std::move(option_vector), ops);
  }
  return ops;
}

platform::Argv with_base(const platform::Argv& base_argv, std::span<const Operation> operations) {
  platform::Argv argv = base_argv;
  for (const auto& op : operations) argv.insert(argv.end(), op.begin(), op.end());
  return argv;
}

// The runs for the disables left after the disable run: a filler pairs them
// so that the last one shares a run with the first enable; then everything
// two operations at a time.
std::vector<platform::Argv> paired_runs(const platform::Argv& base_argv, std::span<const Operation> disables,
                                        const Operations& ops) {
  std::vector<Operation> operations(disables.begin(), disables.end());
  // Pairs start at even indexes, so the last disable needs an even index to stand beside the first
  // enable. D1 and D2 become query, D1, D2, E1 and run as (query, D1) and (D2, E1); one or three
  // disables need no filler.
  if (!operations.empty() && operations.size() % 2 == 0)
    operations.insert(operations.begin(), Operation{"--query"});
  // Without a top-left output, the top and the left one are the first two enables, and the odd
  // number of disables would split them. Repeating the first joins them: D1, E1, E1, E2 runs as
  // (D1, E1) and (E1, E2). With no disables they already pair up.
  const bool repeat_first = !ops.found_top_left_monitor && !operations.empty() && ops.found_top_monitor &&
                            ops.found_left_monitor;
  if (repeat_first) operations.push_back(ops.enable_outputs.front());
  operations.insert(operations.end(), ops.enable_outputs.begin(), ops.enable_outputs.end());
  std::vector<platform::Argv> runs;
  for (size_t index = 0; index < operations.size(); index += 2)
    runs.push_back(with_base(base_argv, std::span<const Operation>(operations).subspan(
                                            index, std::min<size_t>(2, operations.size() - index))));
  return runs;
}

}  // namespace

std::string dry_run_line(const platform::Argv& argv) {
  std::string line;
  for (const auto& arg : argv) {
    line += platform::ShellQuote(arg);
    line += ' ';
  }
  return line;
}

int call_and_retry(const platform::Argv& argv, bool dry_run, const XrandrInvoker& invoker) {
  // Returning 0 makes a dry run follow the path of successful disables in execute_plan.
  if (dry_run) {
    std::cout << dry_run_line(argv) << std::endl;
    return 0;
  }
  platform::RunOptions options;
  options.discard_output = true;
  int status = invoker.runner.RunAndWait(argv, options);
  if (status != 0) {
    pause(invoker.retry_pause);
    status = invoker.runner.RunAndWait(argv, options);
  }
  return status;
}

std::optional<std::pair<int, int>> get_fb_dimensions(const Configuration& configuration) {
  // Starting at 0 keeps outputs at negative positions from producing a negative size.
  double width = 0, height = 0;
  for (const auto& [name, output] : configuration) {
    if (output.is_off() || !output.has_edid()) continue;
    auto extent = output_extent(name, output);
    // One mode without a readable size gives up the size of the whole layout, since the maximum of
    // the others could be too small.
    if (!extent) return std::nullopt;
    width = std::max(width, extent->first);
    height = std::max(height, extent->second);
  }
  // A size past what an int holds (a huge position or transform factor) has
  // no integer form; converting it would be undefined.
  constexpr double kIntLimit = 2147483648.0;
  if (!(width < kIntLimit) || !(height < kIntLimit))
    throw std::invalid_argument("Screen size " + std::to_string(width) + "x" + std::to_string(height) +
                                " is out of range");
  return std::make_pair(static_cast<int>(std::trunc(width)), static_cast<int>(std::trunc(height)));
}

ApplyPlan plan_configuration(const Configuration& new_configuration,
                             const Configuration& current_configuration, const Version& version) {
  platform::Argv base_argv{"xrandr"};
  if (auto fb = get_fb_dimensions(new_configuration)) {
    base_argv.push_back("--fb");
    base_argv.push_back(std::to_string(fb->first) + "x" + std::to_string(fb->second));
  }
  const Operations ops = collect_operations(new_configuration, current_configuration, version);

  ApplyPlan plan;
  if (!ops.auxiliary_changes_pre.empty()) plan.resets = with_base(base_argv, ops.auxiliary_changes_pre);

  // When no enabled target output is on at present, one disable is kept back to share a run with
  // the first enable, so that the disable run does not switch off everything the target wants off
  // before anything is on.
  const size_t disable_keep = ops.remain_active_count > 0 ? 0 : 1;
  const std::vector<Operation>& disables = ops.disable_outputs;
  // With three disables and one kept back, D1 and D2 form the disable run and (D3, E1) follows; if
  // that run fails, the fallback is (D1, D2), (D3, E1). A single disable that must be kept back
  // goes to the else branch.
  if (disables.size() > disable_keep) {
    const auto last = disables.end() - static_cast<long>(disable_keep);
    plan.disables = with_base(base_argv, {disables.begin(), last});
    plan.runs = paired_runs(base_argv, {last, disables.end()}, ops);
    plan.runs_after_failed_disables = paired_runs(base_argv, disables, ops);
  } else {
    plan.runs = paired_runs(base_argv, disables, ops);
  }
  return plan;
}

void execute_plan(const ApplyPlan& plan, bool dry_run, const XrandrInvoker& invoker) {
  auto must_succeed = [&](const platform::Argv& argv) {
    if (call_and_retry(argv, dry_run, invoker) != 0)
      throw LumasetException("Command failed: " + join_blank(argv));
  };
  if (plan.resets) must_succeed(*plan.resets);
  const std::vector<platform::Argv>* rest = &plan.runs;
  // A failed disable run is not fatal: its operations come again, two at a time, in the fallback
  // list.
  if (plan.disables && call_and_retry(*plan.disables, dry_run, invoker) != 0)
    rest = &plan.runs_after_failed_disables;
  for (const auto& argv : *rest) must_succeed(argv);
}

void apply_configuration(const Configuration& new_configuration,
                         const Configuration& current_configuration, const Version& version,
                         bool dry_run, const XrandrInvoker& invoker) {
  // The whole plan exists before the first run, so a layout that cannot be planned throws while
  // the screen is still unchanged.
  execute_plan(plan_configuration(new_configuration, current_configuration, version), dry_run, invoker);
}

void add_unused_outputs(const Configuration& source_configuration,
                        Configuration& target_configuration) {
  for (const auto& [name, output] : source_configuration) {
    if (target_configuration.contains(name)) continue;
    // The entry keeps the source's EDID and has "off" as its one option, so collect_operations
    // puts it among the disables.
    target_configuration.insert_or_assign(name, XrandrOutput(name, output.edid, {{"off", std::nullopt}}));
  }
}

void remove_irrelevant_outputs(const Configuration& source_configuration,
                               Configuration& target_configuration) {
  // Walks the source while erasing from the target, so the two must be separate objects.
  for (const auto& [name, output] : source_configuration) {
    if (!output.is_off()) continue;
    const XrandrOutput* target = target_configuration.get(name);
    if (target != nullptr && target->is_off()) target_configuration.erase(name);
  }
}

}  // namespace lumaset
