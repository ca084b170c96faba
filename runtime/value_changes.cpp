/*
 * Detects and words the changes a value undergoes on its way into a block, and collects them per
 * key. integerChange, singleChange and textChange each return an optional notice built by
 * notice(); readValue pairs a parsed number with textChange's verdict. ChangeReport::add tells the
 * first notice of each key through the sink and tallies the rest, countAgain adds to a key already
 * told, and finish tells the totals of keys changed more than once, in first-seen order, then
 * clears them. Under strict mode add and refuseIfStrict throw instead.
 */
#include "value_changes.h"

#include <cctype>
#include <cmath>
#include <limits>

#include "diagnostics.h"

namespace sfb::runtime {
namespace {

std::string real(double value) {
  // formatDouble returns the end of what it wrote, which is terminated here; the buffer holds
  // kMaxSampleText characters plus the terminator.
  char text[kMaxSampleText + 1];
  *formatDouble(value, false, text) = '\0';
  return text;
}

// The value a raw integer stands for, in the words of its format: "16384 (0.5 in Q17.15)".
std::string rawWithMeaning(std::int64_t raw, const ValueFormat* format) {
  std::string text = std::to_string(raw);
  // Only scaled formats give a meaning different from the raw number, so plain types print just
  // the integer.
  if (format != nullptr && format->scaled()) {
    text += " (" + real(rawToReal(*format, raw)) + (format->angle ? " rad" : "") + " in " + std::string(format->id) + ")";
  }
  return text;
}

std::string realWithRaw(std::int64_t raw, const ValueFormat& format) {
  return real(rawToReal(format, raw)) + (format.angle ? " rad" : "") + " (raw " + std::to_string(raw) + " in " +
         std::string(format.id) + ")";
}

std::string step(const ValueFormat& format) {
  // An angle step is shown as a fraction of pi: 15 fraction bits give "pi/32768 rad".
  if (format.angle) return "pi/" + std::to_string(std::int64_t{1} << format.fractionBits) + " rad";
  return real(resolution(format));
}

ValueChangeNotice notice(const std::string& key, const std::string& where, std::string_view given, std::string became,
                         std::string why, ValueChange change) {
  return {key, where, std::string(given), std::move(became), std::move(why), change};
}

// Whether a written number has a nonzero digit in its significand: "0.0e5" has none,
// "1e-400" has one.
bool nonzeroSignificand(std::string_view text) {
  const bool hex = text.size() > 2 && (text.find("0x") != std::string_view::npos || text.find("0X") != std::string_view::npos);
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (hex) i += 2;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    // Digits stop at the exponent mark, so "0e5" has no nonzero digit while "0.01" does; in hex
    // the mark is p, since e is a hex digit.
    if (!hex && (c == 'e' || c == 'E')) break;
    if (hex && (c == 'p' || c == 'P')) break;
    if (c >= '1' && c <= '9') return true;
    if (hex && std::isxdigit(static_cast<unsigned char>(c)) != 0 && c != '0') return true;
  }
  return false;
}

bool writesInfinity(std::string_view text) {
  while (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  return !text.empty() && (text.front() == 'i' || text.front() == 'I');
}

FrontEndWords& wordsInUse() {
  // One process-wide instance; setFrontEndWords replaces it, and a ChangeReport copies it at
  // construction by default.
  static FrontEndWords words;
  return words;
}

}  // namespace

const FrontEndWords& frontEndWords() { return wordsInUse(); }
void setFrontEndWords(FrontEndWords words) { wordsInUse() = std::move(words); }

std::string ValueChangeNotice::text() const { return oneLine(where + ": " + given + " became " + became + ": " + why); }

std::string ValueChangeNotice::refusal(const FrontEndWords& words) const {
  return oneLine(where + ": " + given + " would become " + became + ": " + why + "; " + words.strictOption +
                 " refuses values that change on their way into the block");
}

std::optional<ValueChangeNotice> integerChange(const std::string& key, const std::string& where, std::string_view given,
                                               const IntegerConversion& conversion, const ValueTarget& target,
                                               const FrontEndWords& words) {
  if (conversion.change == ValueChange::None) return std::nullopt;
  // Only a scaled format affects the wording; a plain one is treated like none.
  const ValueFormat* format = target.format != nullptr && target.format->scaled() ? target.format : nullptr;
  const bool inFormat = target.realUnits && format != nullptr;
  // Real units show "0.5 (raw 16384 in Q17.15)"; raw units show "16384 (0.5 in Q17.15)".
  const std::string became = inFormat ? realWithRaw(conversion.value, *format) : rawWithMeaning(conversion.value, format);
  const std::string type = target.type != nullptr ? target.type->name : "integer";
  std::string why;
  switch (conversion.change) {
    case ValueChange::Rounded:
      why = inFormat ? "rounded to the nearest " + std::string(format->id) + " value, a multiple of " + step(*format)
                     : "rounded to the nearest integer, as " + type + " values are raw integers";
      // On a scaled format in raw units the hint tells what real units make of the same text:
      // given 0.5 on Q17.15 it adds 0.5 (raw 16384 in Q17.15).
      if (!target.realUnits && format != nullptr) {
        // What the same number would have meant as a real value in the format.
        const auto asReal = readValue(key, where, given);
        why += "; " + words.realOption + " reads real " + std::string(format->id) + " values";
        // A text that reads as no number, or as a non-finite one, adds only the option hint.
        if (asReal && std::isfinite(asReal->value)) {
          why += ", making it " + realWithRaw(realToRaw(*format, asReal->value).value, *format);
        }
      }
      break;
    case ValueChange::Saturated:
      // A negative saturated value means the lower limit was hit.
      why = "saturated: the " + std::string(conversion.value < 0 ? "smallest " : "largest ") +
            (inFormat ? std::string(format->id) : type) + " value is " +
            (inFormat ? real(rawToReal(*format, conversion.value)) : std::to_string(conversion.value));
      break;
    case ValueChange::NotANumber:
      why = "NaN has no " + (inFormat ? std::string(format->id) : type) + " value";
      break;
    // None already returned above; these leave why empty.
    case ValueChange::None:
    case ValueChange::Overflow:
    case ValueChange::Underflow:
      break;
  }
  return notice(key, where, given, became, why, conversion.change);
}

ValueChange singleChangeOf(double value) {
  const auto single = static_cast<float>(value);
  // Only finite doubles count, so an infinity given as such is no change, while 1e39 becomes inf.
  if (std::isfinite(value) && std::isinf(single)) return ValueChange::Overflow;
  // Only a value that becomes exactly zero counts; one that merely loses precision or turns
  // subnormal is no change.
  if (value != 0.0 && single == 0.0F) return ValueChange::Underflow;
  return ValueChange::None;
}

std::optional<ValueChangeNotice> singleChange(const std::string& key, const std::string& where, std::string_view given,
                                              double value) {
  switch (singleChangeOf(value)) {
    case ValueChange::Overflow:
      return notice(key, where, given, value < 0 ? "-inf" : "inf", "beyond the range of single", ValueChange::Overflow);
    case ValueChange::Underflow:
      return notice(key, where, given, std::signbit(value) ? "-0" : "0", "below the smallest single, so it underflows to zero",
                    ValueChange::Underflow);
    default:
      return std::nullopt;
  }
}

std::optional<ValueChangeNotice> textChange(const std::string& key, const std::string& where, std::string_view given,
                                            double value) {
  // An infinity is a change only when the text did not spell one, e.g. "1e400".
  if (std::isinf(value) && !writesInfinity(given)) {
    return notice(key, where, given, value < 0 ? "-inf" : "inf", "beyond the range of double", ValueChange::Overflow);
  }
  // Zero is a change only when the text had a nonzero digit: "1e-400" is reported, "0.0e5" is not.
  if (value == 0.0 && nonzeroSignificand(given)) {
    return notice(key, where, given, std::signbit(value) ? "-0" : "0", "below the smallest double, so it underflows to zero",
                  ValueChange::Underflow);
  }
  return std::nullopt;
}

std::optional<ReadValue> readValue(const std::string& key, const std::string& where, std::string_view text) {
  const auto value = parseValue(text);
  if (!value) return std::nullopt;
  return ReadValue{*value, textChange(key, where, text, *value)};
}

void ChangeReport::refuseIfStrict(const std::optional<ValueChangeNotice>& notice) const {
  // The refusal text starts with where and ": ", which is cut off because badInput takes where on
  // its own.
  if (strict_ && notice) throw badInput(notice->where, notice->refusal(words_).substr(notice->where.size() + 2));
}

void ChangeReport::Tally::add(ValueChange change, std::size_t times) {
  switch (change) {
    case ValueChange::Rounded: rounded += times; break;
    case ValueChange::Saturated: saturated += times; break;
    case ValueChange::NotANumber: notANumber += times; break;
    case ValueChange::Overflow: overflow += times; break;
    case ValueChange::Underflow: underflow += times; break;
    case ValueChange::None: break;
  }
}

void ChangeReport::add(const ValueChangeNotice& notice) {
  refuseIfStrict(notice);
  // try_emplace adds a zero tally only for an unseen key, so only a key's first notice reaches the
  // sink and order_ keeps keys in first-seen order.
  auto [it, inserted] = tallies_.try_emplace(notice.key);
  if (inserted) {
    order_.push_back(notice.key);
    sink_(notice.text());
  }
  it->second.add(notice.change, 1);
}

bool ChangeReport::countAgain(const std::string& key, ValueChange change, std::size_t times) {
  // Under strict mode nothing is counted, so the caller goes through add, which throws.
  if (strict_) return false;
  const auto it = tallies_.find(key);
  if (it == tallies_.end()) return false;
  it->second.add(change, times);
  return true;
}

void ChangeReport::finish() {
  for (const std::string& key : order_) {
    // Every key in order_ has a tally, since add fills both together.
    const Tally& t = tallies_[key];
    // A key changed once was already told in full, so no total follows.
    if (t.count() < 2) continue;
    std::string parts;
    const auto part = [&](std::size_t n, const char* what) {
      if (n > 0) parts += (parts.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    };
    part(t.rounded, "rounded");
    part(t.saturated, "saturated");
    part(t.notANumber, "NaN made 0");
    part(t.overflow, "overflowed to infinity");
    part(t.underflow, "underflowed to zero");
    sink_(oneLine(key + ": " + std::to_string(t.count()) + " values changed on their way into the block (" + parts + ")"));
  }
  // Clearing both means a later finish tells nothing until new changes arrive.
  tallies_.clear();
  order_.clear();
}

std::size_t ChangeReport::total() const {
  std::size_t n = 0;
  // Counts only changes since the last finish, which clears the tallies.
  for (const auto& [key, t] : tallies_) n += t.count();
  return n;
}

}  // namespace sfb::runtime
