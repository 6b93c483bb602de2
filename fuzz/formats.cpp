// Packed objects, audio files and grammar text.
#include <sys/mman.h>
#include <unistd.h>

#include "core/container/codec.h"
#include "core/stream/audio_streams.h"
#include "core/stream/memory_streams.h"
#include "grammar/compile/widorder.h"
#include "grammar/phonology/apply_rules.h"
#include "speech/search_model.h"
#include "support/grammars.h"
#include "support/phone_rules.h"
#include "support/search_models.h"
#include "support/streams.h"
#include "targets.h"

namespace vrn::fuzz {

Complaint container(std::string_view bytes) {
  // A refusal is a normal outcome for arbitrary bytes and goes back as a complaint. Only what
  // happens after acceptance is held to expect.
  const StatusOr<RcPtr<CntrObj>> object = unpackObject({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  if (!object.ok()) return Complaint(object.status().message());

  // Whatever is accepted can be copied and written, and reads back as itself.
  Vector<uint8_t> first;
  Vector<uint8_t> second;
  // A failed copy becomes null here, which the next check catches before anything is dereferenced.
  const RcPtr<CntrObj> clone = cloneObject(**object).valueOr(nullptr);
  expect(clone && packObject(*clone, first).ok());
  const RcPtr<CntrObj> again = unpackObject(first).valueOr(nullptr);
  // Compares the two packings with each other and not with the input, so an input need not be
  // packed the way packObject would do it.
  expect(again && packObject(*again, second).ok() && first == second);
  return {};
}

Complaint wave(std::string_view bytes) {
  uint64_t count = 0;
  const RcPtr<ByteStream> converted = streamConvertAudio(streamFromString(bytes), AudioFormat::Pcm16kWithCount, &count);
  // Bounds the converted audio by the input's size, so a length claimed in a header cannot make
  // samples out of nothing.
  expect(test::readAll(*converted).size() <= bytes.size());

  // The same bytes again, through the reader that takes a file name. Opening the /proc path starts
  // at offset 0, although the write has left this descriptor at the end.
  const int file = memfd_create("wave", 0);
  expect(write(file, bytes.data(), bytes.size()) == std::ssize(bytes));
  const RcPtr<ByteStream> named = streamFromAudioFileName(format("/proc/self/fd/%i", file).c_str(), "r");
  expect(test::readAll(*named).size() <= bytes.size());
  // Stays open until the reading is done, since the path leads through it. The fuzzer runs many
  // inputs in one process, so descriptors must not pile up.
  close(file);
  return {};
}

Complaint grammar(std::string_view bytes) {
  // The first NUL parts the grammar from a pronunciation for "x". "abc\0s o" gives end = 3 and "s
  // o"; without a NUL, find's npos is cut to the size, and "x" is spoken "k o".
  const size_t end = std::min(bytes.find('\0'), bytes.size());
  const std::string spoken(end < bytes.size() ? bytes.substr(end + 1) : "k o");
  const std::vector<test::Pronounced> lexicon{
      {"a", "a"}, {"b", "b [.pau] a"}, {"kabo", "k a (b | s) o"}, {"x", spoken}, {"y", "s o", 1}};

  const RecordPtr<Names> names = test::makeNames({"a", "b", "k", "o", "s"});
  const std::array sets{names.get(), names.get()};
  grammarError error;
  const std::string_view text = bytes.substr(0, end);
  // Text that does not compile stops here, so the steps below work on a grammar that has compiled
  // once with this lexicon.
  if (!test::compileSearch(text, lexicon, sets, error)) return error.text.c_str();

  Owned<widorderList> order;
  phonologyList phonology;
  const StatusOr<Owned<grammarGraph>> words = grammarCompile(text, InstancePaths::Keep, &order, &phonology);
  if (!words.ok()) return Complaint(words.status().message());
  // Either outcome of building the parser will do, so the result is dropped: the call is made for
  // what it runs through.
  if (order) (void)widorderBuildParser(std::array<std::string_view, 2>{"x", "kabo"}, std::move(order));

  // These rules are fixed, so creating and binding them has to succeed. Applying them depends on
  // the input's network, and may end in a complaint.
  const auto stored = test::makePhoneRules({{"a|o b a", "$0 s", "r1"}, {"o #", "o k #", "r2"}});
  StatusOr<Owned<phoneRules>> rules = phoneRuleSetCreate(*stored, "optional", {});
  expect(rules.ok());
  phoneRuleSetApplyPhonology(**rules, phonology);
  expect(phoneRuleSetBindNames(rules->get(), names.get()).ok());
  const auto phones = test::phoneNetwork(text, lexicon, sets, error);
  const Status applied = graphApplyPhoneRules(*phones, rules->get(), AttributeSide::EndingWord, 0);
  return applied.ok() ? Complaint() : Complaint(applied.message());
}

}  // namespace vrn::fuzz
