// The bill of materials of an assembly: its placements, and those of its sub-assembly files.
#include "listing/Bom.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "core/CaseFold.h"
#include "core/Path.h"
#include "core/Text.h"
#include "inventor/InventorFile.h"
#include "inventor/InventorServer.h"
#include "inventor/ReferenceResolver.h"
#include "listing/Extraction.h"
#include "records/Files.h"

namespace vellum {
namespace {

constexpr std::uint32_t FactoryFlag = 0x10;
// Totals beyond this are not exact in a double (the reports' number): they stay there.
constexpr std::uint64_t MaxTotal = std::uint64_t{1} << 53;

std::uint64_t Product(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > MaxTotal / a) return MaxTotal;
  return a * b;
}

// One file of the run: read once, its record made once, its references resolved once.
struct Node {
  std::string path;
  std::optional<InventorFacts> facts;  // empty: missing or unreadable
  std::shared_ptr<File> record;        // the nine facts and the property cells
  std::string mergeKey;                // the merge property's value; empty: none
  bool expanded = false;
  struct Child {
    std::size_t entry;  // in the table's stored order
    Node* node;
  };
  std::vector<Child> children;

  bool IsAssembly() const { return facts && facts->kind == DocumentKind::Assembly; }
  // Whether the quantities of its entries are known.
  bool Counted() const { return IsAssembly() && !facts->quantityProblem; }
};

class BomRun {
 public:
  explicit BomRun(const BomOptions& options)
      : options_(options),
        reader_(options.reader ? options.reader : InventorReader(ReadInventorFile)) {
    for (const std::string& name : options.propertyColumns) {
      if (auto column = ParsePropertyColumn(name)) {
        columns_.push_back(std::move(*column));
        columnNames_.push_back(name);
      }
    }
    std::vector<PropertyColumn> streamsOf = columns_;
    if (auto merge = ParsePropertyColumn(options.mergeProperty)) {
      merge_ = *merge;
      streamsOf.push_back(*merge);
    }
    streams_ = StreamsFor(streamsOf);
  }

  BomResult Run(const std::string& path) {
    BomResult result;
    result.files = files_;
    std::vector<std::string> names = {"Item", QuantityCaption};
    names.insert(names.end(), columnNames_.begin(), columnNames_.end());
    files_->SetPropertyColumns(std::move(names), 2);
    try {
      top_ = &Adopt(path, ReadDocument(reader_, path, streams_), nullptr);
    } catch (const Error& e) {
      result.openError = e;
      return result;
    }
    ++read_;
    byPath_[path] = top_;
    if (!top_->IsAssembly()) {
      result.openError = Error(ErrorNumber::InvalidFileFormat,
                               "Not an assembly: " + LocaleToUtf8(path) +
                                   " (a bill of materials lists what an assembly places)");
      return result;
    }
    if (options_.view == BomView::PartsOnly) {
      PartsOnly();
    } else {
      Structured(*top_, "", 1);
    }
    result.documentsRead = read_;
    result.unreadable = unreadable_;
    result.problems = problems_;
    return result;
  }

 private:
  void Tell(const std::string& path, const std::string& problem) {
    if (!told_.insert(path + '\n' + problem).second) return;
    ++problems_;
    if (options_.onProblem) options_.onProblem(path, problem);
  }

  // The node of a file just read (or not: reference is then what the parent stores of it).
  Node& Adopt(const std::string& path, std::optional<InventorFacts> facts,
              const StoredReference* reference, bool found = true) {
    auto node = std::make_unique<Node>();
    node->path = path;
    node->facts = std::move(facts);
    node->record = std::make_shared<File>();
    std::optional<std::string> problem;
    if (node->facts) {
      InventorDocument document(path, *node->facts, reader_);
      problem = ReadDocumentRecord(document, *node->record, columns_);
      if (merge_ && node->facts->properties && !node->facts->properties->problem) {
        if (const PropertyValue* value = Lookup(*node->facts->properties, *merge_)) {
          node->mergeKey = FormatValue(*value);
        }
      }
      if (options_.onDocument) options_.onDocument(path);
    } else if (reference) {
      UnreadDocument document(*reference, path, found ? HealthCode::InError : HealthCode::Deleted);
      ReadDocumentRecord(document, *node->record, columns_);
    }
    if (problem) Tell(path, *problem);
    Node& adopted = *node;
    nodes_.push_back(std::move(node));
    return adopted;
  }

  // Resolves and reads the files an assembly references, each file once in the run.
  void Expand(Node& node) {
    if (node.expanded || !node.facts || (options_.stop && *options_.stop)) return;
    node.expanded = true;
    const std::vector<StoredReference>& references = node.facts->references;
    if (node.facts->quantityProblem) Tell(node.path, *node.facts->quantityProblem);
    ReferenceResolver resolver(
        node.path, node.facts->storedPath,
        [this](const std::string& candidate) {
          return ReadDocument(reader_, candidate, 0).internalName;
        },
        ReferenceResolver::DefaultMaxIndexedEntries, indexes_);
    std::vector<ResolvedReference> resolved;
    resolved.reserve(references.size());
    for (const StoredReference& reference : references) {
      try {
        resolved.push_back(resolver.Resolve(reference));
      } catch (const Error&) {
        resolved.push_back({false, reference.path});
      }
    }
    // The files not read yet, side by side.
    std::vector<std::size_t> toRead;
    for (std::size_t i = 0; i < resolved.size(); ++i) {
      if (resolved[i].found && !byPath_.count(resolved[i].path) &&
          std::none_of(toRead.begin(), toRead.end(),
                       [&](std::size_t j) { return resolved[j].path == resolved[i].path; })) {
        toRead.push_back(i);
      }
    }
    std::vector<std::optional<InventorFacts>> read(toRead.size());
    ParallelFor(toRead.size(), options_.readThreads, [&](std::size_t k) {
      try {
        read[k] = ReadDocument(reader_, resolved[toRead[k]].path, streams_);
      } catch (const Error&) {
        // A row as it stands, InErrorHealth.
      }
    });
    for (std::size_t k = 0; k < toRead.size(); ++k) {
      const std::size_t i = toRead[k];
      if (read[k]) {
        ++read_;
      } else {
        ++unreadable_;
      }
      byPath_[resolved[i].path] = &Adopt(resolved[i].path, std::move(read[k]), &references[i]);
    }
    for (std::size_t i = 0; i < resolved.size(); ++i) {
      Node* child;
      if (resolved[i].found) {
        child = byPath_.at(resolved[i].path);
      } else {
        // Missing: one node per expected place, so a file missing twice is one row.
        auto& missing = missing_[resolved[i].path];
        if (!missing) {
          ++unreadable_;
          missing = &Adopt(resolved[i].path, std::nullopt, &references[i], false);
        }
        child = missing;
      }
      node.children.push_back({i, child});
    }
  }

  // What one child row shows: the child's record with its item and quantity before the rest.
  File Row(const Node& node, std::string item, std::optional<std::uint64_t> q) {
    File row(*node.record);
    PropertyCells cells = row.Properties();
    cells.resize(columns_.size());
    PropertyCell itemCell;
    itemCell.text = std::move(item);
    cells.insert(cells.begin(), q ? std::optional(CountCell(*q)) : std::nullopt);
    cells.insert(cells.begin(), std::move(itemCell));
    row.SetProperties(std::move(cells));
    return row;
  }

  std::optional<std::uint32_t> QuantityOf(const Node& parent, std::size_t entry) const {
    return parent.facts->references[entry].quantity;
  }

  bool IsFactory(const Node& parent, std::size_t entry) const {
    return (parent.facts->references[entry].flags & FactoryFlag) != 0;
  }

  // Rows of the parent's entries that count, merged where the merge property says so: child
  // and summed quantity (none when unknown).
  std::vector<std::pair<Node*, std::optional<std::uint64_t>>> Placed(Node& parent) {
    std::vector<std::pair<Node*, std::optional<std::uint64_t>>> placed;
    std::map<std::string, std::size_t> merged;
    for (const Node::Child& child : parent.children) {
      const auto q = QuantityOf(parent, child.entry);
      // Known zero (a factory, a link) is no row; unknown stays, never guessed, but a factory
      // is none either way.
      if ((q && *q == 0) || IsFactory(parent, child.entry)) continue;
      std::optional<std::uint64_t> quantity;
      if (q) quantity = *q;
      if (!child.node->mergeKey.empty()) {
        const auto [at, fresh] = merged.emplace(child.node->mergeKey, placed.size());
        if (!fresh) {
          auto& sum = placed[at->second].second;
          sum =
              sum && quantity ? std::optional(std::min(MaxTotal, *sum + *quantity)) : std::nullopt;
          continue;
        }
      }
      placed.emplace_back(child.node, quantity);
    }
    return placed;
  }

  void Structured(Node& parent, const std::string& prefix, std::size_t level) {
    Expand(parent);
    onPath_.insert(&parent);
    std::size_t item = 0;
    for (const auto& [child, quantity] : Placed(parent)) {
      if (files_->Count() >= MaxBomRows) {
        Tell(top_->path, "the bill of materials holds " + std::to_string(MaxBomRows) +
                             " rows; the levels below them are not listed");
        break;
      }
      const std::string number = prefix + std::to_string(++item);
      files_->Add(Row(*child, number, quantity));
      if (level >= options_.levels || !child->IsAssembly()) continue;
      if (onPath_.count(child)) {
        Tell(child->path,
             "the assembly places itself through " + LocaleToUtf8(parent.path) + ": not followed");
        continue;
      }
      Structured(*child, number + ".", level + 1);
    }
    onPath_.erase(&parent);
  }

  // The assemblies below the top in an order where each comes after every assembly placing it;
  // an edge that closes a cycle is named and left out.
  void Order(Node& node, std::vector<Node*>& order, std::set<Node*>& done) {
    Expand(node);
    onPath_.insert(&node);
    for (const Node::Child& child : node.children) {
      Node* c = child.node;
      if (!c->Counted() || done.count(c)) continue;
      if (onPath_.count(c)) {
        Tell(c->path,
             "the assembly places itself through " + LocaleToUtf8(node.path) + ": not followed");
        cycles_.insert({&node, c});
        continue;
      }
      Order(*c, order, done);
    }
    onPath_.erase(&node);
    done.insert(&node);
    order.push_back(&node);
  }

  void PartsOnly() {
    std::vector<Node*> order;
    std::set<Node*> done;
    if (top_->Counted()) {
      Order(*top_, order, done);
    } else {
      Expand(*top_);
      order.push_back(top_);
    }
    std::reverse(order.begin(), order.end());
    // How many of each assembly one top assembly holds, then of each row's file.
    std::map<Node*, std::optional<std::uint64_t>> per;
    per[top_] = 1;
    std::vector<Node*> rows;
    std::map<Node*, std::optional<std::uint64_t>> totals;
    auto add = [&](std::map<Node*, std::optional<std::uint64_t>>& into, Node* node,
                   std::optional<std::uint64_t> count) {
      const auto [at, fresh] = into.emplace(node, count);
      if (!fresh) {
        at->second = at->second && count ? std::optional(std::min(MaxTotal, *at->second + *count))
                                         : std::nullopt;
      }
      return fresh;
    };
    for (Node* assembly : order) {
      const std::optional<std::uint64_t> times = per[assembly];
      const bool counted = assembly->Counted();
      for (const Node::Child& child : assembly->children) {
        if (IsFactory(*assembly, child.entry) || cycles_.count({assembly, child.node})) continue;
        const auto q = counted ? QuantityOf(*assembly, child.entry) : std::nullopt;
        if (q && *q == 0) continue;
        const std::optional<std::uint64_t> count =
            times && q ? std::optional(Product(*times, *q)) : std::nullopt;
        // A counted sub-assembly is followed; a part, or what cannot be followed, is a row.
        Node* c = child.node;
        if (c->Counted() && done.count(c)) {
          add(per, c, count);
          continue;
        }
        if (c->IsAssembly() && c->facts->quantityProblem) Tell(c->path, *c->facts->quantityProblem);
        if (add(totals, c, count)) rows.push_back(c);
      }
    }
    // Merged rows, then sorted by file name.
    std::vector<std::pair<Node*, std::optional<std::uint64_t>>> merged;
    std::map<std::string, std::size_t> byKey;
    for (Node* node : rows) {
      const auto total = totals[node];
      if (!node->mergeKey.empty()) {
        const auto [at, fresh] = byKey.emplace(node->mergeKey, merged.size());
        if (!fresh) {
          auto& sum = merged[at->second].second;
          sum = sum && total ? std::optional(std::min(MaxTotal, *sum + *total)) : std::nullopt;
          continue;
        }
      }
      merged.emplace_back(node, total);
    }
    // Names as a user reads them: any case together, then the exact bytes and the folder.
    auto folded = [](const std::string& name) { return AsciiLowered(name); };
    std::stable_sort(merged.begin(), merged.end(), [&](const auto& a, const auto& b) {
      const File& x = *a.first->record;
      const File& y = *b.first->record;
      const std::string fx = folded(std::string(x.Name())), fy = folded(std::string(y.Name()));
      const std::string_view nx = x.Name(), ny = y.Name();
      return std::tie(fx, nx, x.Path()) < std::tie(fy, ny, y.Path());
    });
    std::size_t item = 0;
    for (const auto& [node, total] : merged) files_->Add(Row(*node, std::to_string(++item), total));
  }

  const BomOptions& options_;
  std::shared_ptr<Files> files_ = std::make_shared<Files>();
  InventorReader reader_;
  std::vector<PropertyColumn> columns_;
  std::vector<std::string> columnNames_;
  std::optional<PropertyColumn> merge_;
  PropertyStreams streams_ = 0;
  std::vector<std::unique_ptr<Node>> nodes_;
  std::map<std::string, Node*> byPath_;
  std::map<std::string, Node*> missing_;
  Node* top_ = nullptr;
  std::set<Node*> onPath_;
  std::set<std::pair<Node*, Node*>> cycles_;
  std::set<std::string> told_;
  std::size_t read_ = 0;
  std::size_t unreadable_ = 0;
  std::size_t problems_ = 0;
  std::shared_ptr<ReferenceResolver::NameIndexes> indexes_ =
      std::make_shared<ReferenceResolver::NameIndexes>();
};

}  // namespace

BomResult GatherBom(const std::string& path, const BomOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  BomRun run(options);
  BomResult result = run.Run(path);
  result.elapsedSeconds =
      std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
  return result;
}

}  // namespace vellum
