/*
 * Applies a text such as "threshold = 0.5 mode = fast" to an element. dataFlowSetText lets a
 * Scanner read one key and value at a time, and write converts the pair to the type of its setting
 * and sets it. Pairs take effect as they are read, so those before a faulty one stay set.
 */
#include "dataflow/settings/text.h"

#include <optional>

#include "core/util/text.h"
#include "dataflow/element/error.h"
#include "dataflow/settings/access.h"

namespace vrn {
namespace {

constexpr size_t kMaxWordLength = 255;
constexpr std::string_view kKeyCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789:.-";

struct Pair {
  String key;
  String text;
  std::optional<double> number;
};

// The unread end of a terminated text.
class Scanner {
 public:
  explicit Scanner(const char* text) : rest_(text) {}

  bool atEnd() {
    takeWhile(rest_, kWhiteSpace);
    return rest_.empty();
  }

  bool accept(char sign) { return !atEnd() && rest_.front() == sign && !takeFront(rest_, 1).empty(); }

  bool readKey(String& key) {
    if (atEnd()) return false;
    // The points and colons let names such as "vad.threshold" and "config:3" through; any other
    // sign, "=" and "+" included, ends the key.
    key = takeWhile(rest_, kKeyCharacters);
    return !key.empty() && key.size() <= kMaxWordLength;
  }

  // False if it is too long, or its quote is not closed.
  bool readValue(Pair& pair) {
    if (readNumber(pair)) return true;
    // A quoted value may hold white space and runs to the next quote, with no escapes. An empty
    // pair of quotes goes to the branch for words, which leaves the text empty.
    if (rest_.size() > 1 && rest_[0] == '"' && rest_[1] != '"') {
      takeFront(rest_, 1);
      pair.text = takeFront(rest_, rest_.find('"'));
      if (takeFront(rest_, 1).empty()) return false;
    } else if (const std::string_view word = takeFront(rest_, rest_.find_first_of(kWhiteSpace)); word != "\"\"") {
      pair.text = word;
    }
    return pair.text.size() <= kMaxWordLength;
  }

 private:
  bool readNumber(Pair& pair) {
    const char* end = nullptr;
    const double number = parseDouble(rest_.data(), &end);
    const auto length = static_cast<size_t>(end - rest_.data());
    if (length == 0) return false;

    // "info" and "nancy" only begin like numbers.
    const bool spelt = rest_.find_first_of("iInN") == rest_.find_first_not_of("+-");
    // Of "info" only the three characters "inf" are a number, fewer than the word's four, so it is
    // read as a word. "-inf" is used up whole and stays a number.
    if (spelt && length < textBefore(rest_, kWhiteSpace).size()) return false;
    pair.number = number;
    pair.text = takeFront(rest_, length);
    return true;
  }

  std::string_view rest_;
};

// Allows for the cast, which cuts off the fraction: 2147483647.9 passes and becomes 2147483647,
// while 2147483648 is refused. NaN fails both comparisons.
bool fitsInt(double number) { return number > INT32_MIN - 1.0 && number < INT32_MAX + 1.0; }

DataFlowRC write(Element& element, const Pair& pair, bool declare) {
  if (declare && !dataFlowHasSetting(element, pair.key)) {
    VRN_TRY(dataFlowMapSetting(element, pair.key, Key::MetaInfo, nullptr));
  }
  SettingType type{};
  VRN_TRY(dataFlowGetSettingType(element, pair.key, nullptr, &type));

  const auto refuse = [&](const char* wanted) {
    return failWith(element, DataFlowRC::InvalidArgument, "Setting \"%s\" takes %s argument, not \"%s\".",
                    pair.key.c_str(), wanted, pair.text.c_str());
  };
  if (type == SettingType::Double) {
    return pair.number ? dataFlowSetDouble(element, pair.key, *pair.number) : refuse("a double");
  }
  if (type == SettingType::Int) {
    if (!pair.number || !fitsInt(*pair.number)) return refuse("an int");
    return dataFlowSetInt(element, pair.key, static_cast<int32_t>(*pair.number));
  }
  // A bare number is refused here, so a text of digits needs quotes: "12" in quotes reaches this
  // line without a number and is set as a string.
  if (!pair.number) return dataFlowSetString(element, pair.key, pair.text.c_str());
  return failWith(element, DataFlowRC::InvalidArgument, "Setting \"%s\" takes a quoted string argument.",
                  pair.key.c_str());
}

}  // namespace

DataFlowRC dataFlowSetText(Element& element, const char* text) {
  return guarded(element, [&] {
    if (!text) return DataFlowRC::InvalidArgument;
    bool declare = false;
    for (Scanner scanner(text); !scanner.atEnd();) {
      // One plus sign holds for its own pair and all that follow: in "+a = 1 b = 2", b is declared
      // too if it is unknown.
      declare |= scanner.accept('+');
      Pair pair;
      if (!scanner.readKey(pair.key) || !scanner.accept('=') || scanner.atEnd()) {
        return failWith(element, DataFlowRC::InvalidArgument,
                        "Unsupported format \"%s\", should be: \"key = value [key = value ...]\"", text);
      }
      if (!scanner.readValue(pair)) {
        return failWith(element, DataFlowRC::InvalidArgument, "Value for key \"%s\" is too long.", pair.key.c_str());
      }
      VRN_TRY(write(element, pair, declare));
    }
    return DataFlowRC::Ok;
  });
}

}  // namespace vrn
