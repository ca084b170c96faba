/*
 * Words and counts for values altered on their way into a block. integer() and singleOverflow()
 * describe one change as what the value became and why, then pass it to record(). Under --strict,
 * record() throws; otherwise it warns at the first change of each key and tallies every change.
 * finish() summarises keys changed at least twice, in first-seen order, and total() sums every
 * tally.
 */
#include "value_changes.h"

#include "diagnostics.h"

namespace sfb::blockhost {
using namespace sfb::runtime;
namespace {

std::string real(double value) {
  // The buffer holds kMaxSampleText characters, plus the terminator written at the end pointer
  // that formatDouble returns.
  char text[kMaxSampleText + 1];
  *formatDouble(value, false, text) = '\0';
  return text;
}

// The value a raw integer stands for, in the words of its format: "16384 (0.5 in Q17.15)".
std::string rawWithMeaning(std::int64_t raw, const ValueFormat* format) {
  std::string text = std::to_string(raw);
  if (format != nullptr && format->scaled()) {
    text += " (" + real(rawToReal(*format, raw)) + (format->angle ? " rad" : "") + " in " + std::string(format->id) + ")";
  }
  return text;
}

std::string step(const ValueFormat& format) {
  // For an angle format, 2^fractionBits steps make pi, so 15 fraction bits give "pi/32768 rad".
  if (format.angle) return "pi/" + std::to_string(std::int64_t{1} << format.fractionBits) + " rad";
  return real(resolution(format));
}

}  // namespace

void ChangeReport::integer(const std::string& key, const std::string& where, std::string_view text,
                           const IntegerConversion& conversion, const ValueTarget& target) {
  // An unchanged value is neither reported nor counted.
  if (conversion.change == ValueChange::None) return;
  // An unscaled format adds nothing to the words, so it is treated as no format.
  const ValueFormat* format = target.format != nullptr && target.format->scaled() ? target.format : nullptr;
  const bool inFormat = target.realUnits && format != nullptr;
  // In real units the raw integer follows in brackets; otherwise the raw integer leads, with its
  // real meaning when the format is scaled.
  std::string became = inFormat ? real(rawToReal(*format, conversion.value)) + (format->angle ? " rad" : "") + " (raw " +
                                      std::to_string(conversion.value) + " in " + std::string(format->id) + ")"
                                : rawWithMeaning(conversion.value, format);
  const std::string type = target.type != nullptr ? target.type->name : "integer";
  std::string why;
  switch (conversion.change) {
    case ValueChange::Rounded:
      why = inFormat ? "rounded to the nearest " + std::string(format->id) + " value, a multiple of " + step(*format)
                     : "rounded to the nearest integer, as " + type + " values are raw integers";
      // A raw number rounded for a scaled format gets a pointer to --real.
      if (!target.realUnits && format != nullptr) why += "; --real reads real " + std::string(format->id) + " values";
      break;
    case ValueChange::Saturated:
      // conversion.value already holds the limit the value was clipped to, so its sign picks
      // smallest or largest, and that limit is the number shown.
      why = "saturated: the " + std::string(conversion.value < 0 ? "smallest " : "largest ") +
            (inFormat ? std::string(format->id) : type) + " value is " + (inFormat ? real(rawToReal(*format, conversion.value))
                                                                                    : std::to_string(conversion.value));
      break;
    case ValueChange::NotANumber:
      why = "NaN has no " + (inFormat ? std::string(format->id) : type) + " value";
      break;
    case ValueChange::None:
      break;
  }
  record(key, where, text, became, why, conversion.change);
}

void ChangeReport::singleOverflow(const std::string& key, const std::string& where, std::string_view text) {
  // The sign of the given text decides which infinity the value became.
  record(key, where, text, text.front() == '-' ? "-inf" : "inf", "beyond the range of single", ValueChange::Saturated);
}

void ChangeReport::record(const std::string& key, const std::string& where, std::string_view text, const std::string& became,
                          const std::string& why, ValueChange change) {
  // Under --strict, the first change ends the run before anything is printed or tallied.
  if (strict_) {
    throw badInput(where, oneLine(std::string(text) + " would become " + became + ": " + why +
                                  "; --strict refuses values that change on their way into the block"));
  }
  // Only a key's first change prints a warning; order_ keeps keys in first-seen order, since the
  // map would sort them by name.
  auto [it, inserted] = tallies_.try_emplace(key);
  if (inserted) {
    order_.push_back(key);
    std::fprintf(stream_, "blockhost: warning: %s\n", oneLine(where + ": " + std::string(text) + " became " + became + ": " + why).c_str());
  }
  Tally& t = it->second;
  switch (change) {
    case ValueChange::Rounded: ++t.rounded; break;
    case ValueChange::Saturated: ++t.saturated; break;
    case ValueChange::NotANumber: ++t.notANumber; break;
    case ValueChange::None: break;
  }
}

void ChangeReport::finish() {
  for (const std::string& key : order_) {
    const Tally& t = tallies_[key];
    // A single change was fully described by its warning, so only repeats get a total, e.g. "3
    // values changed on their way into the block (2 rounded, 1 saturated)".
    if (t.count() < 2) continue;
    std::string parts;
    const auto part = [&](std::size_t n, const char* what) {
      if (n > 0) parts += (parts.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    };
    part(t.rounded, "rounded");
    part(t.saturated, "saturated");
    part(t.notANumber, "NaN made 0");
    std::fprintf(stream_, "blockhost: warning: %s\n",
                 oneLine(key + ": " + std::to_string(t.count()) + " values changed on their way into the block (" + parts + ")").c_str());
  }
  std::fflush(stream_);
}

// Includes keys changed once, which finish() does not summarise.
std::size_t ChangeReport::total() const {
  std::size_t n = 0;
  for (const auto& [key, t] : tallies_) n += t.count();
  return n;
}

}  // namespace sfb::blockhost
