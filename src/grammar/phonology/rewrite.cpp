// The site is first given nodes of its own. Then a chain of new phones is laid beside those that change, and unless the
// rule is optional the old ones are taken away.
//
// A new phone can end one word. If more words ended in the old phones than there are new ones, a neighbour must end a
// word in their stead. It is a copy of the neighbour that does so, since other paths may use the original.
#include "grammar/phonology/rewrite.h"

namespace vrn {
namespace {

// How many of the neighbours on one side could take a label: those inside a word.
enum class Room : uint8_t { All, Some, None };

class Rewrite {
 public:
  Rewrite(PhoneNetwork& network, std::span<const uint32_t> site, const SiteChange& change, AttributeSide attributeSide,
          uint32_t mask)
      : network_(network),
        site_(site),
        old_(site.subspan(change.begin, change.end - change.begin)),
        change_(change),
        attributeSide_(attributeSide),
        mask_(mask) {}

  void run() {
    for (const uint32_t node : old_) mask_ |= network_[node].work;
    for (size_t i = 1; i < site_.size(); ++i) isolate(site_[i], Side::Before, site_[i - 1]);
    for (size_t i = site_.size() - 1; i-- > 0;) isolate(site_[i], Side::After, site_[i + 1]);
    collectWords();
    if (old_.empty()) {
      insert();
    } else {
      replace();
    }
    network_.mergeNewNodes();
  }

 private:
  // Leaves a node only one neighbour on that side. A copy takes over the other paths.
  void isolate(uint32_t node, Side side, uint32_t kept) {
    if (isMarker(node) || network_.neighbours(node, side).size() < 2) return;
    network_[node].work |= mask_;
    const uint32_t copy = network_.addCopy(node, mask_);
    for (const uint32_t neighbour : ArcList(network_.neighbours(node, side))) {
      if (neighbour == kept || (isMarker(neighbour) && isMarker(kept))) continue;
      network_.handOver(node, side, neighbour, copy);
    }
    network_.shareArcs(copy, opposite(side), node);
  }

  void collectWords() {
    const auto record = [&](uint32_t node) {
      if (!isMarker(node)) words_.back() = network_[node].attributes();
    };
    if (change_.begin > 0) record(site_[change_.begin - 1]);
    for (const uint32_t node : old_) {
      if (attributeSide_ == AttributeSide::EndingWord) record(node);
      if (network_.labelOf(node) != kNoLabel) {
        labels_.push_back(network_.labelOf(node));
        words_.emplace_back();
      }
      if (attributeSide_ == AttributeSide::NextWord) record(node);
    }
    if (change_.end < site_.size()) record(site_[change_.end]);
  }

  void giveWordAttributes(uint32_t node, size_t word) {
    network_[node].garbage = words_[word].garbage;
    network_[node].prior = words_[word].prior;
    network_[node].durW = words_[word].durW;
  }

  // The last new phones end the words from `firstWord` on, as many as there is room for.
  void buildChain(ArcList from, const ArcList& to, size_t firstWord) {
    const size_t length = change_.phones.size();
    const size_t unlabelled = length - std::min(length, labels_.size() - firstWord);
    ArcList chain;
    for (size_t i = 0; i < length; ++i) {
      const uint32_t node = chain.emplace_back(network_.add(change_.phones[i]));
      network_[node].work = mask_;
      const size_t word = firstWord + (i < unlabelled ? 0 : i - unlabelled);
      giveWordAttributes(node, word);
      if (i >= unlabelled) network_.setLabel(node, labels_[word]);
      linkAll(std::exchange(from, {node}), {node});
    }
    linkAll(from, to);
    // Where the old phones repeat, each round may take either form.
    if (length != 0 && repeats_) linkAll({old_.back(), chain.back()}, {old_.front(), chain.front()});
  }

  void linkAll(const ArcList& sources, const ArcList& targets) {
    for (const uint32_t from : sources) {
      for (const uint32_t to : targets) network_.link(from, Side::After, to);
    }
  }

  void insert() {
    const size_t place = change_.begin;
    const ArcList from = place > 0 ? ArcList{site_[place - 1]} : network_.neighbours(site_.front(), Side::Before);
    const ArcList to = place < site_.size() ? ArcList{site_[place]} : network_.neighbours(site_.back(), Side::After);
    buildChain(from, to, 0);
    if (change_.optional) return;
    for (const uint32_t source : from) {
      for (const uint32_t target : to) network_.unlink(source, Side::After, target);
    }
  }

  void replace() {
    repeats_ = arcListHas(network_.neighbours(old_.back(), Side::After), old_.front());
    if (labels_.size() <= change_.phones.size()) {
      buildChain(outer(Side::Before), outer(Side::After), 0);
    } else if (labels_.size() == change_.phones.size() + 1) {
      moveOneWordEnd();
    } else {
      moveWordEndsBothWays();
    }
    if (!change_.optional) removeOldPhones();
  }

  // The neighbours of the old phones.
  ArcList outer(Side side) const {
    ArcList list = network_.neighbours(side == Side::Before ? old_.front() : old_.back(), side);
    std::erase(list, side == Side::Before ? old_.back() : old_.front());
    return list;
  }

  ArcList outerWhere(Side side, bool insideWord) const {
    ArcList list = outer(side);
    std::erase_if(list, [&](uint32_t node) { return network_.isInsideWord(node) != insideWord; });
    return list;
  }

  Room roomOn(Side side) const {
    if (outerWhere(side, true).empty()) return Room::None;
    return outerWhere(side, false).empty() ? Room::All : Room::Some;
  }

  // Each neighbour that is inside a word is exchanged for a copy that ends `word` and has only its far arcs.
  ArcList endingWord(ArcList neighbours, Side side, size_t word) {
    for (uint32_t& node : neighbours) {
      if (!network_.isInsideWord(node)) continue;
      const uint32_t original = std::exchange(node, network_.addCopy(node, mask_));
      network_.shareArcs(node, side, original);
      network_.setLabel(node, labels_[word]);
    }
    return neighbours;
  }

  // A chain for the given neighbours, which take the word end that it has no room for. The far side is looked up only
  // afterwards, because on a short loop the copies lie there as well.
  void chainWithWordEndOn(Side side, const ArcList& neighbours) {
    if (neighbours.empty()) return;
    const ArcList near = endingWord(neighbours, side, side == Side::Before ? 0 : labels_.size() - 1);
    const ArcList far = outer(opposite(side));
    if (side == Side::Before) {
      buildChain(near, far, 1);
    } else {
      buildChain(far, near, 0);
    }
  }

  void moveOneWordEnd() {
    const Room before = roomOn(Side::Before);
    const Room after = roomOn(Side::After);
    Side side = attributeSide_ == AttributeSide::EndingWord ? Side::Before : Side::After;
    if (before == Room::Some && after == Room::Some) return moveWordEndWhereItFits(side);
    if (before != Room::All || after != Room::All) {
      side = before == Room::All || after == Room::None ? Side::Before : Side::After;
    }
    chainWithWordEndOn(side, outer(side));
  }

  // To the preferred side on the paths that have room there, and to the other on the rest.
  void moveWordEndWhereItFits(Side preferred) {
    const ArcList roomy = outerWhere(preferred, true);
    const ArcList full = outerWhere(preferred, false);
    chainWithWordEndOn(preferred, roomy);
    if (preferred == Side::Before) {
      buildChain(full, endingWord(outer(Side::After), Side::After, labels_.size() - 1), 0);
    } else {
      buildChain(endingWord(outer(Side::Before), Side::Before, 0), full, 1);
    }
  }

  // Any words beyond those that the chain and a neighbour on either side can end are dropped.
  void moveWordEndsBothWays() {
    const ArcList from = endingWord(outer(Side::Before), Side::Before, 0);
    const ArcList successors = outer(Side::After);
    const ArcList to = endingWord(successors, Side::After, change_.phones.size() + 1);
    for (size_t i = 0; i < to.size(); ++i) {
      if (to[i] != successors[i]) giveWordAttributes(to[i], labels_.size() - 1);
    }
    buildChain(from, to, 1);
  }

  // With them go the neighbours whose copies now carry all their paths.
  void removeOldPhones() {
    const std::array sides{std::pair(outer(Side::Before), Side::After), std::pair(outer(Side::After), Side::Before)};
    for (const uint32_t node : old_) network_.release(node);
    for (const auto& [neighbours, inwards] : sides) {
      for (const uint32_t node : neighbours) {
        if (isMarker(node) || !network_.isLivePhone(node)) continue;
        if (network_.neighbours(node, inwards).empty()) network_.release(node);
      }
    }
  }

  PhoneNetwork& network_;
  std::span<const uint32_t> site_;
  std::span<const uint32_t> old_;
  const SiteChange& change_;
  AttributeSide attributeSide_;
  uint32_t mask_;
  bool repeats_ = false;             // An arc leads from the last old phone back to the first.
  Vector<uint32_t> labels_;          // Of the words that end in the old phones.
  Vector<NodeAttributes> words_{1};  // Of those words, and of the one after them.
};

}  // namespace

void phoneRuleRewrite(PhoneNetwork& network, std::span<const uint32_t> site, const SiteChange& change,
                      AttributeSide attributeSide, uint32_t mask) {
  Rewrite(network, site, change, attributeSide, mask).run();
}

}  // namespace vrn
