#include "tools/common/args.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tools/common/diagnostic.h"

namespace tools {

double ParseSeconds(const std::string& option, const std::string& text, double max) {
  char* end = nullptr;
  const double s = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(s) || !(s > 0) || s > max) {
    char limit[32];
    std::snprintf(limit, sizeof limit, "%g", max);
    throw UsageError(option + " needs a number of seconds above 0 and at most " + limit + ", not '" + text + "'");
  }
  return s;
}

Args::Args(int argc, char** argv, const std::set<std::string>& options,
           const std::set<std::string>& flags) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0) throw UsageError("unexpected argument '" + arg + "'");
    std::string name = arg.substr(2);
    if (flags.count(name)) {
      flags_.insert(name);
    } else if (options.count(name)) {
      if (i + 1 >= argc) throw UsageError("option --" + name + " needs a value");
      values_[name] = argv[++i];
    } else {
      throw UsageError("unknown option '" + arg + "'");
    }
  }
}

std::string Args::Get(const std::string& name) const {
  auto value = Find(name);
  if (!value) throw UsageError("missing option --" + name);
  return *value;
}

std::optional<std::string> Args::Find(const std::string& name) const {
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

long Args::Number(const std::string& name) const {
  auto value = FindNumber(name);
  if (!value) throw UsageError("missing option --" + name);
  return *value;
}

std::optional<long> Args::FindNumber(const std::string& name) const {
  auto text = Find(name);
  if (!text) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(text->c_str(), &end, 10);
  if (text->empty() || *end != '\0' || errno != 0 || value < 0)
    throw UsageError("option --" + name + " needs a non-negative number, not '" + *text + "'");
  return value;
}

}  // namespace tools
