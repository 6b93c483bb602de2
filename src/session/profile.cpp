// The profile report: a table for each bin, of the time that its elements have taken.
#include "core/base/units.h"
#include "dataflow/model/format.h"
#include "dataflow/settings/store.h"
#include "session/session.h"

using namespace vrn;

namespace {

constexpr std::string_view kThreadSuffix = " thread";
// Counts the colon, the space and the word in ":name overhead", which makes 10 characters more
// than the name.
constexpr size_t kOverheadLabelLength = std::string_view(": overhead").size();

// A whole of zero gives 0 and no division, as when the length of the audio is unknown.
double percent(double part, double whole) { return whole > 0 ? part / whole * 100 : 0; }

// An element that is not a bin has no children here. Each lookup fills the pointer that
// emplace_back has just added.
Vector<Element*> childrenOf(Element& element) {
  Vector<String> names;
  if (element.isBin()) dataFlowBinListInfo(element, InfoQuery::Children, names);
  Vector<Element*> children;
  for (const String& name : names) dataFlowFindChild(element, name, &children.emplace_back());
  return children;
}

// In seconds.
double timeOf(Element& element, const char* key) { return tryGetDouble(element, key).value_or(0); }

bool isThreaded(Element& bin) {
  const RcPtr<DataFlowSetting> setting = dataFlowFindSetting(bin, Key::Threaded);
  return setting && setting->hasValue && setting->value.integer == 1;
}

// The widest label in the whole tree, so that all tables line up. A leaf "fe" in a threaded bin
// needs 2 + 7 = 9, while a bin "nn" needs 2 + 10 = 12 for its overhead row.
size_t labelWidth(Element& element) {
  const size_t length = std::string_view(element.relativeName()).size();
  if (!element.isBin()) return length + (isThreaded(*element.parent) ? kThreadSuffix.size() : 0);
  size_t width = length + kOverheadLabelLength;
  for (Element* child : childrenOf(element)) width = std::max(width, labelWidth(*child));
  return width;
}

// Builds the whole text in the constructor: the duration, the heading, then a table for each bin
// that has something to show. The root must be a bin, since labelWidth reads the parent of any
// other element.
class Report {
 public:
  explicit Report(Element& root) : width_(static_cast<int>(labelWidth(root))), total_(timeOf(root, kProfileRealTime)) {
    addDuration(root);
    appendFormat(text_, "%*s %10s %15s %9s %8s %8s\n", width_, "ELEMENT", "MAX", "TIME", "BIN", "TOTAL", "CPU");
    // Without a measured time the report ends after the heading.
    if (total_ != 0) addTable(root);
  }

  const String& text() const { return text_; }

 private:
  struct Row {
    String label;
    double time;
    double longest = 0;
    Element* element = nullptr;
  };

  void addDuration(Element& root) {
    double samples = 0;
    int32_t rate = 0;
    const bool isKnown = !failed(dataFlowGetDouble(root, "sample-count", samples)) &&
                         !failed(dataFlowGetInt(root, "samples-per-second", rate));
    // Both settings are optional, and a failed read would otherwise leave its error in the tree.
    if (!isKnown) dataFlowClearError(root);
    if (!isKnown || rate <= 0) return;
    // 8000 samples at 16000 Hz are 0.5 s, printed as 500.000 ms. If this is not reached, duration_
    // stays 0 and the CPU column shows 0.
    duration_ = samples / rate;
    appendFormat(text_, "Processed %.0f samples at %i Hz for a total %.3f ms\n\n", samples, rate,
                 duration_ * kMsPerSecond);
  }

  void addTable(Element& bin) {
    // Largest first; equal ones stay in the order of the bin.
    Vector<Row> rows;
    const auto add = [&](Row row) {
      // In descending rows this finds the first smaller time. With 5, 3, 1 a second 3 goes between
      // the 3 and the 1. Rows without time are left out.
      const auto place = std::ranges::upper_bound(rows, row.time, std::greater(), &Row::time);
      if (row.time != 0) rows.insert(place, std::move(row));
    };
    double sum = 0;
    for (Element* child : childrenOf(bin)) {
      const double time = timeOf(*child, kProfileRealTime);
      sum += time;
      add({child->relativeName(), time, timeOf(*child, kProfileMaxDuration), child});
    }

    // Elements can only have taken longer than their bin if they ran on another thread.
    const double own = timeOf(bin, kProfileRealTime);
    // With 10 s for the bin and children of 4 and 3, the overhead is 3 and the total 10. With
    // children of 9 and 8, the sum of 17 exceeds 10, so the rows are marked as threads and there
    // is no overhead to show.
    if (sum > own) {
      for (Row& row : rows) row.label += kThreadSuffix;
    } else {
      const String prefix = bin.parent ? format(":%s ", bin.relativeName()) : ":";
      add({prefix + "overhead", own - sum});
      add({prefix + "total", own});
    }

    // The larger of the two is the 100 % of the BIN column, so threaded children do not exceed it.
    for (const Row& row : rows) addRow(row, std::max(own, sum));
    text_ += '\n';
    for (const Row& row : rows) {
      // Nested bins follow their parent's table, in order of time. The overhead and total rows
      // have no element and are passed over.
      if (row.element && row.element->isBin()) addTable(*row.element);
    }
  }

  void addRow(const Row& row, double binTime) {
    const String longest = row.longest > 0 ? format("%9.3f ms", row.longest * kMsPerSecond) : String();
    appendFormat(text_, "%*s: %12s  %11.3f ms  %5.1f %%  %5.1f %%  %5.1f %%\n", width_, row.label.c_str(),
                 longest.c_str(), row.time * kMsPerSecond, percent(row.time, binTime), percent(row.time, total_),
                 percent(row.time, duration_));
  }

  const int width_;
  const double total_;   // The root's time,
  double duration_ = 0;  // and that of the audio.
  String text_;
};

}  // namespace

VrnRC vrnProfile(VrnSession handle, VrnStream stream) {
  const RcPtr<ByteStream> held = streamOrNull(stream);
  if (!held) return VRN_RC_OK;
  // A kept error would make sessionCall refuse, so the report clears it first and can be had after
  // a failed run.
  vrnClearError(handle);
  return sessionCall(handle, "Profile", Needs::Root, [&](Session& session) {
    const bool isWritten = streamWriteAll(*held, Report(session.root()).text());
    return session.take(isWritten ? DataFlowRC::Ok : reportStreamFailure(session.root(), *held));
  });
}
