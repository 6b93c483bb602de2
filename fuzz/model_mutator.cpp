/*
 * Turns the bytes of a model into a tree of records, changes the tree in one randomly chosen way
 * and packs it again. Parsing drops the lengths that frame the records and packing computes them
 * anew, so a step may grow or shrink a record without mending what surrounds it. The mutation
 * first collects pointers into the tree and then runs a single step, since a step that adds or
 * removes records can leave those pointers dangling. The same model, seed and byte mutator results
 * give the same choices.
 */
#include "model_mutator.h"

#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include "dataflow/model/format.h"
#include "named_keys.h"

namespace vrn::fuzz {
namespace {

using namespace std::string_literals;

constexpr size_t kWord = 4;
constexpr int64_t kIntegers[] = {0,  1,   2,   3,    4,     7,     8,      16,    31,    32,      64,        -1,
                                 -2, 255, 256, 1000, 16000, 32767, -32768, 65535, 65536, 1 << 20, INT32_MAX, INT32_MIN};
constexpr double kReals[] = {0, 1, -1, 0.01, 0.5, 10, 1000, 1e-30, 5e-324, 3e9, 1e19, 1e300, -1e300, HUGE_VAL, NAN};
// Mostly what the seeds call their elements and settings.
constexpr const char* kTexts[] = {"",          ".",      "..",       "e",         ".e",         ".o0",
                                  ".to-i0",    ".to-i1", ".history", ".switch",   ".extractor", ".names",
                                  ".point",    ".count", ".offset",  ".^samples", ".e.config",  ".config",
                                  ".threaded", "go",     "%s%n",     "auto",      "fbank"};

// Keeps the low `width` bytes, so 65536 in two bytes becomes 00 00, while -1 is all FF in either
// width.
std::string bigEndian(uint64_t value, size_t width = kWord) {
  std::string bytes;
  while (width-- > 0) bytes += static_cast<char>(value >> (8 * width));
  return bytes;
}

// Reads fewer than four bytes if the view ends early, and gives 0 at its very end. An offset past
// the end throws.
uint32_t wordAt(std::string_view bytes, size_t offset = 0) {
  uint32_t value = 0;
  for (const char byte : bytes.substr(offset, kWord)) value = value << 8 | static_cast<uint8_t>(byte);
  return value;
}

// The length leaves out its own four bytes: "ab" becomes 00 00 00 02 61 62.
std::string counted(const std::string& bytes) { return bigEndian(bytes.size()) + bytes; }

std::optional<std::string_view> takeCounted(std::string_view& bytes) {
  // The first test protects the subtraction in the second, which would wrap for fewer than four
  // bytes. On failure the view is not advanced.
  if (bytes.size() < kWord || wordAt(bytes) > bytes.size() - kWord) return std::nullopt;
  const std::string_view taken = bytes.substr(kWord, wordAt(bytes));
  bytes.remove_prefix(kWord + taken.size());
  return taken;
}

// A packed object. Of a keyed stream that holds objects, `fields` ends before the data and `inner` has the objects.
struct Record {
  std::string type;  // With its NUL and newline.
  std::string fields;
  // Empty and absent differ: an empty list is packed as data of length zero, while without a list
  // `fields` already holds the rest of the object.
  std::optional<std::vector<Record>> inner;

  // The flags are the first word of a keyed stream. Testing `inner` first makes sure that this is
  // such a stream.
  bool isBody() const { return inner && (wordAt(fields) & kBodyRecord) != 0; }
};
using Records = std::vector<Record>;

// The s suffix keeps the embedded NUL; a conversion from a plain literal would stop there.
const std::string kStreamType = "keyed/stream\0\n"s;
const std::string kIntegerType = "keyed/s32\0\n"s;
const std::string kRealType = "keyed/double\0\n"s;
const std::string kTextType = "keyed/string\0\n"s;

// An s32 with key "k" and value 7 gets 18 bytes of fields: length 2, the key with its NUL, count
// 1, the value and a closing zero word.
Record keyed(const std::string& type, const char* key, size_t count, const std::string& values) {
  return {type, counted(key + "\0"s) + bigEndian(count) + values + bigEndian(0)};
}

// Broken framing at this level rejects the whole run of bytes. In a nested stream it only leaves
// `inner` unset, so that data stays raw in `fields`.
std::optional<Records> parse(std::string_view bytes) {
  Records records;
  while (!bytes.empty()) {
    const auto object = takeCounted(bytes);
    if (!object) return std::nullopt;
    // Without a newline, npos + 1 wraps to 0: the type is empty and the whole object goes to
    // `fields`.
    const size_t typeSize = object->find('\n') + 1;
    Record& record = records.emplace_back();
    record.type = object->substr(0, typeSize);
    record.fields = object->substr(typeSize);
    if (record.type != kStreamType || record.fields.size() < kWord) continue;

    std::string_view rest = object->substr(typeSize + kWord);
    const auto key = takeCounted(rest);
    const auto data = takeCounted(rest);
    // What remains is the flags, the key's length and the key, 13 bytes for a key of 5. The data's
    // length goes too, as pack() writes it again.
    if (key && data && (record.inner = parse(*data))) record.fields.resize(2 * kWord + key->size());
  }
  return records;
}

std::string pack(const Records& records) {
  std::string bytes;
  for (const auto& [type, fields, inner] : records)
    bytes += counted(type + fields + (inner ? counted(pack(*inner)) : ""));
  return bytes;
}

class Mutation {
 public:
  // The view and the mutator are not copied and must outlive this object. The generator treats a
  // seed of 0 like 1.
  Mutation(std::string_view model, uint32_t seed, const ByteMutator& mutateBytes)
      : model_(model), random_(seed), mutateBytes_(mutateBytes) {}

  void apply(Records& records) {
    collect(records);
    // The steps draw from these lists, and an empty one would mean a remainder by zero. innermost_
    // needs no test: the first body collected holds no other, so it is in there too.
    if (bodies_.empty() || objects_.empty()) return;
    Records& body = *pick(bodies_)->inner;
    std::string& object = pick(objects_)->fields;
    // One of eight entries runs; overwriting a number is listed twice and so has a chance of about
    // 2 in 8.
    const std::function<void()> steps[] = {
        [&] { addSetting(body); },        [&] { addSetting(*pick(innermost_)->inner); },
        [&] { rearrange(body); },         [&] { mutateBytes_(object); },
        [&] { overwriteNumber(object); }, [&] { overwriteNumber(object); },
        [&] { nudgeNumber(object); },     [&] { resizeArray(object); },
    };
    pick(steps)();
  }

 private:
  size_t below(size_t limit) { return random_() % limit; }
  template <typename Range>
  std::ranges::range_reference_t<Range&> pick(Range& range) {
    return range[below(std::size(range))];
  }

  void collect(Records& records) {
    for (Record& record : records) {
      if (!record.inner) continue;
      // Inner bodies are collected before the one around them, so an unchanged count after the
      // recursion shows that this body holds none.
      const size_t before = bodies_.size();
      collect(*record.inner);
      if (record.isBody()) {
        if (bodies_.size() == before) innermost_.push_back(&record);
        bodies_.push_back(&record);
      } else {
        for (Record& object : *record.inner) objects_.push_back(&object);
      }
    }
  }

  // The body's type is not known here, so the key is one of any type that the model names.
  void addSetting(Records& body) {
    std::vector<DataFlowSettingKey> keys = keysOfTypesIn(model_);
    std::erase_if(keys,
                  [](auto& key) { return key.type == SettingType::Ref || key.category == SettingCategory::Result; });
    if (keys.empty()) return;
    const DataFlowSettingKey& key = pick(keys);
    if (key.type == SettingType::Int) {
      body.push_back(keyed(kIntegerType, key.name, 1, bigEndian(pick(kIntegers))));
    } else if (key.type == SettingType::Double) {
      body.push_back(keyed(kRealType, key.name, 1, anyReal()));
    } else {
      const Records object{anyObject(key.acceptedType)};
      // Zero flags mark the record as no body. The fields stop after the key, as parse() leaves
      // them, and pack() adds the object with its length.
      body.push_back({kStreamType, bigEndian(0) + counted(key.name + "\0"s), object});
    }
  }

  std::string anyReal() { return bigEndian(std::bit_cast<uint64_t>(pick(kReals)), sizeof(double)); }

  Record anyObject(const char* acceptedType) {
    const std::string text = pick(kTexts) + "\0"s;
    const Record choices[] = {keyed(kTextType, "k", text.size(), text), *pick(objects_),
                              keyed(kRealType, "k", 2, anyReal() + anyReal()),
                              keyed(kIntegerType, "k", 1, bigEndian(pick(kIntegers)))};
    // The prefix test lets "keyed/string" match although kTextType goes on with a NUL and a
    // newline. A null type leaves the choice open.
    return acceptedType && kTextType.starts_with(acceptedType) ? choices[0] : pick(choices);
  }

  // Drops, moves or changes a record, or brings in a copy of one from anywhere.
  void rearrange(Records& body) {
    const Records& donor = *pick(bodies_)->inner;
    // The donor may be the body itself. Either being empty would leave nothing to draw from.
    if (body.empty() || donor.empty()) return;
    const auto place = body.begin() + below(body.size());
    const std::function<void()> steps[] = {
        [&] { body.erase(place); },
        [&] { std::swap(*place, pick(body)); },
        [&] { body.push_back(Record(pick(donor))); },
        [&] { mutateBytes_(place->fields); },
    };
    pick(steps)();
  }

  void overwriteNumber(std::string& fields) {
    const std::string numbers[] = {bigEndian(pick(kIntegers), sizeof(int16_t)), bigEndian(pick(kIntegers)),
                                   bigEndian(std::bit_cast<uint32_t>(static_cast<float>(pick(kReals))))};
    const std::string& number = pick(numbers);
    // The last offset allowed is the size less the number's width, 6 for four bytes in ten, so the
    // copy stays inside and the length is unchanged.
    if (fields.size() >= number.size()) number.copy(&fields[offsetIn(fields.size() - number.size())], number.size());
  }

  void nudgeNumber(std::string& fields) {
    // Changes a single byte without carry: 00 taken down becomes FF and its neighbours stay.
    if (!fields.empty()) fields[offsetIn(fields.size() - 1)] += below(2) ? 1 : -1;
  }

  // Takes some small word for a count, and gives what follows it that many elements more or fewer.
  void resizeArray(std::string& fields) {
    std::vector<size_t> counts;
    for (size_t at = 0; at + kWord <= fields.size(); ++at) {
      // Any byte offset may qualify, aligned or not, if its word is nonzero and no larger than the
      // number of bytes after it.
      if (wordAt(fields, at) != 0 && wordAt(fields, at) <= fields.size() - at - kWord) counts.push_back(at);
    }
    if (counts.empty()) return;
    const size_t at = pick(counts);
    const size_t count = wordAt(fields, at);
    const size_t change = below(2) ? 1 : count;
    // The shift guesses elements of 1, 2, 4 or 8 bytes. With a count of 3, a change of 1 and a
    // shift of 2, four bytes are doubled or dropped and the count becomes 4 or 2.
    const size_t size = change << below(4);
    const bool grows = below(3) == 0;
    // Both calls stop at the end of the string if the size reaches past it. The count lies before
    // the edit, so its offset still holds afterwards.
    grows ? fields.insert(at + kWord, fields.substr(at + kWord, size)) : fields.erase(at + kWord, size);
    fields.replace(at, kWord, bigEndian(grows ? count + change : count - change));
  }

  // Sizes and modes tend to stand before or after the tables.
  size_t offsetIn(size_t last) {
    constexpr size_t kEnd = 64;
    const size_t near = below(std::min(last, kEnd) + 1);
    // `last` is itself a valid result. For 1000, a quarter of the draws fall in 0 to 64, a quarter
    // in 936 to 1000 and half anywhere.
    const size_t choices[] = {near, last - near, below(last + 1), below(last + 1)};
    return pick(choices);
  }

  std::string_view model_;
  std::minstd_rand random_;
  const ByteMutator& mutateBytes_;
  std::vector<Record*> bodies_;
  std::vector<Record*> innermost_;  // The bodies that hold no other.
  std::vector<Record*> objects_;    // The values of settings.
};

}  // namespace

std::optional<std::string> mutateModel(std::string_view model, uint32_t seed, const ByteMutator& mutateBytes) {
  std::optional<Records> records = parse(model);
  if (!records) return std::nullopt;
  // The records own copies of their bytes, so the original model stays intact for the search for
  // type names.
  Mutation(model, seed, mutateBytes).apply(*records);
  return pack(*records);
}

}  // namespace vrn::fuzz
