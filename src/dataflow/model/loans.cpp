// Objects that a model in the InProcess form refers to by address.
#include "dataflow/model/format.h"

namespace vrn {
namespace {

// All that exist form a list.
class Loan {
 public:
  static constexpr const char* kRcName = "DataFlowLoan";

  explicit Loan(Vector<RcPtr<CntrObj>> objects) : objects_(std::move(objects)) {
    const LockGuard lock(kMutex);
    next_ = std::exchange(first_, this);
  }

  // Walks the links rather than the loans, so the first one is taken out like any other.
  ~Loan() {
    const LockGuard lock(kMutex);
    Loan** link = &first_;
    while (*link != this) link = &(*link)->next_;
    *link = next_;
  }

  Loan(const Loan&) = delete;
  Loan& operator=(const Loan&) = delete;

  // The result is copied under the lock, so the caller has its own reference before the loan can
  // go.
  static RcPtr<CntrObj> find(uint64_t address) {
    const LockGuard lock(kMutex);
    for (const Loan* loan = first_; loan; loan = loan->next_) {
      for (const RcPtr<CntrObj>& object : loan->objects_) {
        if (static_cast<uint64_t>(addressOf(object.get())) == address) return object;
      }
    }
    return nullptr;
  }

 private:
  static constexpr StaticMutex kMutex = StaticMutex::Spare;
  static inline Loan* first_ = nullptr;

  // These references keep the objects alive, and so their addresses valid, as long as the loan
  // exists.
  Vector<RcPtr<CntrObj>> objects_;
  Loan* next_ = nullptr;
};

}  // namespace

// The tree has one loan at a time, and a new one takes the place of the last.
void lendObjects(DataFlowTree& tree, Vector<RcPtr<CntrObj>> objects) { tree.loan = makeRc<Loan>(std::move(objects)); }

RcPtr<CntrObj> borrowObject(uint64_t address) { return Loan::find(address); }

}  // namespace vrn
