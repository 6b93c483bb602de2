#include "printers.h"

#include <utility>

#include "channels.h"
#include "client.h"

namespace orrivox {
namespace {

// The least verbosity for each thing that is shown.
enum Verbosity : int {
  kIntents = -2,
  kPartialResults = -1,
  kTimes = 0,
  kScores = 1,  // With speech regions and adaptation.
  kWords = 2,   // With the times of events, and NLU slots.
  kPhonemes = 3,
};

bool hasFailed(VrnSession session) { return vrnGetResultCode(session) != VRN_RC_OK; }

// ---- Recognition results.

class ResultPrinter {
 public:
  ResultPrinter(int verbosity, int resultMax, bool isPartial)
      : verbosity_(verbosity), isRanked_(resultMax > 1), isPartial_(isPartial), prefix_(isPartial ? "P " : "") {}

  VrnRC operator()(VrnSession session, const char*) const {
    if (isRanked_) {
      const char* text = nullptr;
      vrnGetString(session, "text", &text);
      if (text && *text == '\0') return vrnGetResultCode(session);
    }
    printList(session, "phrase", "phrase-iterator", isRanked_);
    if (verbosity_ >= kWords) printList(session, "words", "word-iterator", false);
    // A decoder that hears tokens, not phones, gives no phone list.
    if (verbosity_ >= kPhonemes) printList(session, "phonemes", "phone-iterator", false, /*mayBeMissing=*/true);
    if (verbosity_ >= kWords) print("\n");
    return vrnGetResultCode(session);
  }

 private:
  // The title goes before the first item, or after an iteration without items; a list that may be missing and is
  // missing is left out, title and all.
  void printList(VrnSession session, const char* title, const char* iterator, bool withRanks,
                 bool mayBeMissing = false) const {
    bool hasTitle = false;
    const auto printTitle = [&] {
      if (!std::exchange(hasTitle, true) && verbosity_ >= kWords) print("%s%s:\n", prefix_, title);
    };
    const bool hadFailed = hasFailed(session);  // Then the iteration ends at once, and the kept code must stay.
    vrnForEach(session, iterator, callback([&](VrnSession, const char*) {
                 printTitle();
                 return printItem(session, withRanks);
               }));
    // Without an item, a setting not found can only be the iterator itself.
    if (mayBeMissing && !hadFailed && !hasTitle && forgive(session)) return;
    printTitle();
  }

  VrnRC printItem(VrnSession session, bool withRank) const {
    const std::string words = readText(session, "text");
    const char* text = words.c_str();
    const double begin = readNumber(session, "begin-ms", 0.0);
    const double end = readNumber(session, "end-ms", 0.0);
    const double score = readOptional(session, "score", -1.0);
    const double speakerScore = readNumber(session, "sv-score", 0.0);
    if (hasFailed(session)) return vrnGetResultCode(session);

    if (withRank) {
      const int count = readOptional(session, "result-count", 1);
      const int index = readOptional(session, "result-index", 0);
      print("%2i/%i %6.0f %6.0f %s\n", index + 1, count, begin, end, text);
    } else if (verbosity_ >= kScores) {
      const bool hasScore = score >= 0;
      print("%s%6.0f %6.0f (%.4f%s) %s\n", prefix_, begin, end, hasScore ? score : speakerScore, hasScore ? "" : " sv",
            text);
    } else if (verbosity_ == kTimes) {
      print("%s%6.0f %6.0f %s\n", prefix_, begin, end, text);
    } else if (verbosity_ == kPartialResults) {
      print("%s%20s", text, isPartial_ ? "\r" : "\n");  // The blanks wipe out a longer partial result.
    } else if (!isPartial_) {
      print("%s\n", text);
    }
    return VRN_RC_OK;
  }

  int verbosity_;
  bool isRanked_;
  bool isPartial_;
  const char* prefix_;
};

// ---- Intents, entities and slots.

// For a number whose absence, for whatever reason, is no error.
template <typename Number>
Number readAnyway(VrnSession session, const char* key, Number fallback) {
  const Number number = readNumber(session, key, fallback);
  vrnClearError(session);
  return number;
}

VrnRC printNluEntity(VrnSession session, const char*) {
  const double score = readAnyway(session, "nlu-entity-score", 0.0);
  const std::string name = readText(session, "nlu-entity-name");
  const std::string value = readText(session, "nlu-entity-value");
  print("NLU entity:   %s (%.4f) = %s\n", name.c_str(), score, value.c_str());
  return vrnGetResultCode(session);
}

VrnRC printNluIntent(VrnSession session, const char*) {
  const double score = readAnyway(session, "nlu-intent-score", 0.0);
  const std::string name = readText(session, "nlu-intent-name");
  const std::string value = readText(session, "nlu-intent-value");
  print("NLU intent: %s (%.4f) = %s\n", name.c_str(), score, value.c_str());
  return vrnForEach(session, "nlu-entity-iterator", callback(printNluEntity));
}

// Prints a slot and, depth first, those inside it, each under the dotted path of names that leads to it.
struct NluSlotPrinter {
  VrnRC operator()(VrnSession session, const char*) const {
    const double score = readAnyway(session, "nlu-slot-score", 0.0);
    const std::string label = parent + '.' + readText(session, "nlu-slot-name");
    const std::string value = readText(session, "nlu-slot-value");
    if (hasFailed(session)) return vrnGetResultCode(session);

    const int matchMax = readAnyway(session, "nlu-match-max", 1);
    const int resultMax = readAnyway(session, "result-max", 1);
    if (matchMax > 1 || resultMax > 1) {
      const int resultCount = readAnyway(session, "result-count", 0);
      const int resultIndex = readAnyway(session, "result-index", 0);
      const int matchCount = readOptional(session, "nlu-match-count", 1);
      const int matchIndex = readOptional(session, "nlu-match-index", 0);
      if (resultCount > 1) std::printf("%2i/%i ", resultIndex + 1, resultCount);
      print("NLU %2i/%i %s (%.4f) = %s\n", matchIndex + 1, matchCount, label.c_str(), score, value.c_str());
    } else {
      print("NLU %s (%.4f) = %s\n", label.c_str(), score, value.c_str());
    }
    return vrnForEach(session, "nlu-slot-iterator", callback(NluSlotPrinter{label}));
  }

  std::string parent = "nlu-slot-value";
};

// ---- Other events.

// How far the input has been processed, in milliseconds.
double eventTime(VrnSession session) {
  constexpr int kUsualRate = 16000;
  constexpr double kFrameMs = 15;
  constexpr double kMsPerSecond = 1000;
  const int rate = readOptional(session, "samples-per-second", kUsualRate);
  const double samples = readNumber(session, "sample-count", 0.0);
  if (forgive(session)) return readOptional(session, "frame-count", 0.0) * kFrameMs;
  return rate > 0 ? samples / rate * kMsPerSecond : 0;
}

VrnRC printEventTime(VrnSession session, const char* key) {
  print("%6.0f [%s]\n", eventTime(session), key);
  return vrnGetResultCode(session);
}

VrnRC printNewUser(VrnSession session, const char* key) {
  const double time = eventTime(session);
  print("%6.0f [%s] %s\n", time, key, readText(session, "user", "(unknown)").c_str());
  forgive(session);
  return vrnGetResultCode(session);
}

VrnRC printWorkerThreadEvent(VrnSession, const char* key) {
  print("       [%s] on worker thread\n", key);
  return VRN_RC_OK;
}

// ---- Voice activity.

void attachVadHandlers(VrnSession session, const Options& options, SegmentFile& segment) {
  const auto onVadSilence = [=](VrnSession, const char* key) {
    return options.verbosity >= kWords ? printEventTime(session, key) : vrnGetResultCode(session);
  };
  const auto onVadBegin = [=, segment = &segment](VrnSession, const char* key) {
    if (options.verbosity >= kWords) printEventTime(session, key);
    if (options.directory) {
      try {
        segment->start(session, options);
      } catch (const Failure& failure) {
        segment->fail(failure);
        return failure.code;
      }
    }
    return vrnGetResultCode(session);
  };
  const auto onVadEnd = [=](VrnSession, const char* key) {
    if (options.verbosity >= kScores) {
      const double begin = readNumber(session, "begin-ms", 0.0);
      print("%6.0f %6.0f [%s] VAD speech region.\n", begin, readNumber(session, "end-ms", 0.0), key);
    }
    return vrnGetResultCode(session);
  };
  vrnSetHandler(session, "^begin", callback(onVadBegin));
  vrnSetHandler(session, "^silence", callback(onVadSilence));
  vrnSetHandler(session, "^end", callback(onVadEnd));
  vrnSetHandler(session, "^limit", callback(onVadEnd));
  forgive(session);
}

void attachResultHandlers(VrnSession session, int verbosity) {
  const int resultMax = readAnyway(session, "result-max", 1);
  vrnSetHandler(session, "^result", callback(ResultPrinter(verbosity, resultMax, /*isPartial=*/false)));
  forgive(session);
  check(session);
  vrnSetHandler(session, "^result-partial", callback(ResultPrinter(verbosity, 1, /*isPartial=*/true)));
  forgive(session);
}

void attachNluHandlers(VrnSession session, int verbosity) {
  vrnSetHandler(session, "^nlu-intent", callback(printNluIntent));
  if (!forgive(session) && verbosity < kWords) return;
  vrnClearError(session);
  vrnSetHandler(session, "^nlu-slot", callback(NluSlotPrinter{}));
  forgive(session);
}

// ---- The model.

void printOperatingPoints(VrnSession session) {
  const int chosen = readNumber(session, "operating-point", 0);
  if (forgive(session) || forgive(session, VRN_RC_NO_VALUE)) return;
  print("Using operating point %i.\n", chosen);
  const auto printOperatingPoint = [lead = "Available operating points: "](VrnSession s, const char*) mutable {
    const int point = readNumber(s, "available-point", 0);
    if (!hasFailed(s)) print("%s%i", std::exchange(lead, ", "), point);
    return vrnGetResultCode(s);
  };
  vrnForEach(session, "operating-point-iterator", callback(printOperatingPoint));
  print(".\n");
}

void printVocabulary(VrnSession session) {
  const auto printVocabularyItem = [lead = "Available vocabulary:\n"](VrnSession s, const char*) mutable {
    const int id = readOptional(s, "id", -1);
    const std::string text = readText(s, "text");
    if (!hasFailed(s)) print("%s %2i: \"%s\"\n", std::exchange(lead, ""), id, text.c_str());
    return vrnGetResultCode(s);
  };
  vrnForEach(session, "vocab-iterator", callback(printVocabularyItem));
  vrnClearError(session);
}

}  // namespace

void printModelChoices(VrnSession session, const Options& options) {
  if (options.verbosity < kWords) return;
  if (!hasFailed(session)) printOperatingPoints(session);
  if (!hasFailed(session)) printVocabulary(session);
}

// The events come in groups. Where the model lacks one, the kept code leaves the rest of its group unattached.
// Sends the audio that follows to a file of its own, once the file of the last region is closed and in place.
void SegmentFile::start(VrnSession session, const Options& options) {
  constexpr size_t kNameSize = 32;
  char name[kNameSize];
  std::snprintf(name, sizeof name, "%.0f.wav", readOptional(session, "begin-ms", 0.0));
  std::string path = *options.directory != '\0' ? options.directory : ".";
  path.append(path.ends_with('/') ? "" : "/").append(name);

  finish();
  file_ = openOutputFile(path.c_str(), /*isAudio=*/true, isLive(options));
  vrnSetStream(session, kAudioOutput, file_.stream.get());
  vrnSetInt(session, "pass-through", 1);
  if (options.verbosity >= kScores) print("Saving VAD audio to \"%s\".\n", path.c_str());
}

void SegmentFile::check() const {
  if (failure_) throw *failure_;
}

void SegmentFile::finish() {
  if (!file_.stream) return;
  // A region whose audio never came leaves no file.
  if (vrnStreamGetMeta(file_.stream.get(), VRN_META_OPEN_COUNT) > 0) closeOutput(file_);
  file_ = {};
}

void attachHandlers(VrnSession session, const Options& options, SegmentFile& segment) {
  attachResultHandlers(session, options.verbosity);
  attachVadHandlers(session, options, segment);
  if (options.verbosity >= kIntents) attachNluHandlers(session, options.verbosity);
  if (options.verbosity >= kWords) {
    vrnSetHandler(session, "^listen-begin", callback(printEventTime));
    vrnSetHandler(session, "^listen-end", callback(printEventTime));
    forgive(session);
  }
  if (options.verbosity >= kScores) {
    vrnSetHandler(session, "^adapt-started", callback(printWorkerThreadEvent));
    vrnSetHandler(session, "^adapted", callback(printEventTime));
    vrnSetHandler(session, "^new-user", callback(printNewUser));
    forgive(session);
  }
}

}  // namespace orrivox
