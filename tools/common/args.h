// A small command-line reader for the converters: `--name value` options and
// `--flag` switches, every one of them named by the tool beforehand so a
// misspelt option is an error rather than silently ignored.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

namespace tools {

// The value of a `--seconds`-like option: a finite number of seconds above 0
// and at most `max`. Throws UsageError naming `option` otherwise.
double ParseSeconds(const std::string& option, const std::string& text, double max);

class Args {
 public:
  // options: names that take a value; flags: names that stand alone (both
  // without the leading "--"). Throws UsageError on anything else.
  Args(int argc, char** argv, const std::set<std::string>& options,
       const std::set<std::string>& flags);

  // The value of a required option (UsageError when absent).
  std::string Get(const std::string& name) const;
  std::optional<std::string> Find(const std::string& name) const;
  // A required or optional option read as a non-negative decimal number.
  long Number(const std::string& name) const;
  std::optional<long> FindNumber(const std::string& name) const;
  bool Flag(const std::string& name) const { return flags_.count(name) != 0; }

 private:
  std::map<std::string, std::string> values_;
  std::set<std::string> flags_;
};

}  // namespace tools
