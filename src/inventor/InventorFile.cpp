// Reading an Inventor document: its kind, RSeDb, the UFRxDoc stream and compaction.
#include "inventor/InventorFile.h"

#include <cstring>
#include <new>

#include "core/Error.h"
#include "core/LittleEndian.h"
#include "core/Text.h"
#include "inventor/DocumentStream.h"
#include "inventor/OccurrenceList.h"
#include "inventor/PropertySet.h"

namespace vellum {

namespace {

// RSeDb: the fixed fields, then a comment of n units (n at offset 52).
constexpr std::size_t RSeDbFixed = 56;
// Far above any real UFRxDoc stream (the largest seen holds a few hundred KB); a larger one is
// damage, and reading it would cost memory in proportion to what the file claims.
constexpr std::uint64_t MaxDocumentStream = std::uint64_t{64} << 20;

constexpr char16_t PrivateModelInformation[] = u"\u0005Qm0qv30hP3udrkgvAaitm1o20d";
constexpr std::uint32_t PidCompacted = 14;

struct KindClsid {
  DocumentKind kind;
  std::uint32_t data1;
  std::uint16_t data2, data3;
  std::uint8_t data4[8];
};

constexpr KindClsid Kinds[] = {
    {DocumentKind::Part, 0x4D29B490, 0x49B2, 0x11D0, {0x93, 0xC3, 0x7E, 0x07, 0x06, 0, 0, 0}},
    {DocumentKind::Assembly, 0xE60F81E1, 0x49B3, 0x11D0, {0x93, 0xC3, 0x7E, 0x07, 0x06, 0, 0, 0}},
    {DocumentKind::Drawing,
     0xBBF9FDF1,
     0x52DC,
     0x11D0,
     {0x8C, 0x04, 0x08, 0x00, 0x09, 0x0B, 0xE8, 0xEC}},
    {DocumentKind::Presentation,
     0x76283A80,
     0x50DD,
     0x11D3,
     {0xA7, 0xE3, 0x00, 0xC0, 0x4F, 0x79, 0xD7, 0xBC}},
};

// Why the RSeDb bytes cannot be the document's database, or null when they can: every real one has
// this length and the flag 0x80 or 0x40 in both versions. The schema changes with the release, so
// it is not checked.
const char* RSeDbDamage(std::uint64_t size, const unsigned char* db) {
  if (size < RSeDbFixed || size != RSeDbFixed + 2 * std::uint64_t{LoadU32(db + 52)}) {
    return "RSeDb length";
  }
  for (const std::size_t flag : {20 + 3, 36 + 3}) {
    if (db[flag] != 0x80 && db[flag] != 0x40) return "RSeDb version";
  }
  return nullptr;
}

// The occurrence list's counts into the references; a list not found leaves them empty.
void SetQuantities(std::string_view stream, DocumentStream& d, InventorFacts& facts) {
  std::vector<std::uint32_t> refIds;
  refIds.reserve(d.references.size());
  for (const StoredReference& r : d.references) refIds.push_back(r.refId);
  const auto quantities = ReadQuantities(stream, d.schema, d.tableEnd, refIds);
  if (!quantities) {
    facts.quantityProblem = "no occurrence list could be read after the references table";
    return;
  }
  for (std::size_t i = 0; i < d.references.size(); ++i) d.references[i].quantity = (*quantities)[i];
}

}  // namespace

std::optional<DocumentKind> KindOfClsid(const unsigned char* clsid) {
  for (const KindClsid& k : Kinds) {
    unsigned char bytes[16];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(k.data1 >> (8 * i));
    bytes[4] = static_cast<unsigned char>(k.data2);
    bytes[5] = static_cast<unsigned char>(k.data2 >> 8);
    bytes[6] = static_cast<unsigned char>(k.data3);
    bytes[7] = static_cast<unsigned char>(k.data3 >> 8);
    std::memcpy(bytes + 8, k.data4, 8);
    if (std::memcmp(bytes, clsid, 16) == 0) return k.kind;
  }
  return std::nullopt;
}

InventorFacts ReadInventorDocument(CompoundFile& file, PropertyStreams properties) {
  // The file's name is made only for an error.
  const ErrorName name = file.NameForErrors();
  auto notInventor = [&] {
    return Error(ErrorNumber::InvalidFileFormat, "Not an Inventor document: " + name.Text());
  };
  auto damaged = [&](const char* what) {
    return Error(ErrorNumber::InvalidFileFormat,
                 std::string("Damaged Inventor document (") + what + "): " + name.Text());
  };

  InventorFacts facts;
  const std::optional<DocumentKind> kind = KindOfClsid(file.RootEntry().clsid.data());
  if (!kind) throw notInventor();
  facts.kind = *kind;

  // RSeStorage/V<n>/RSeDb, at exactly that depth.
  std::optional<std::uint32_t> database;
  if (auto storage = file.FindChild(CompoundFile::RootId, std::u16string_view(u"RSeStorage"));
      storage && file.Entry(*storage).IsStorage()) {
    // V<n>: a letter and at most ten digits.
    auto isVersionStorage = [](const CompoundEntry& v) {
      const std::u16string_view name = v.Name();
      return v.IsStorage() && name.size() >= 2 && (name[0] == u'V' || name[0] == u'v') &&
             name.find_first_not_of(u"0123456789", 1) == std::u16string_view::npos;
    };
    if (auto version = file.FindChildIf(*storage, 11, isVersionStorage)) {
      if (auto db = file.FindChild(*version, std::u16string_view(u"RSeDb"));
          db && file.Entry(*db).IsStream()) {
        database = db;
      }
    }
  }
  if (!database) throw damaged("RSeDb missing");
  // The fixed fields first: a short stream still gets the length check below.
  const std::uint64_t dbSize = file.Entry(*database).size;
  const std::string_view db = file.ReadStreamView(*database, RSeDbFixed);
  if (db.size() < RSeDbFixed) throw damaged("RSeDb length");
  const auto* dbBytes = reinterpret_cast<const unsigned char*>(db.data());
  if (const char* what = RSeDbDamage(dbSize, dbBytes)) throw damaged(what);
  facts.internalName = InternalNameText(dbBytes);
  facts.versionLastSaved = VersionText(VersionRecord::FromBytes(dbBytes + 20));

  // Every document has a UFRxDoc whose header decodes.
  const auto doc = file.FindChild(CompoundFile::RootId, std::u16string_view(u"UFRxDoc"));
  if (!doc || !file.Entry(*doc).IsStream()) throw damaged("UFRxDoc missing");
  if (file.StreamSize(*doc) > MaxDocumentStream) throw damaged("UFRxDoc too large");
  const std::string_view docStream = file.ReadStreamView(*doc);
  std::optional<DocumentStream> d = ParseDocumentStream(docStream, name);
  if (!d) throw damaged("UFRxDoc header");
  if (facts.kind == DocumentKind::Assembly && !d->references.empty())
    SetQuantities(docStream, *d, facts);
  facts.versionCreated = VersionText(d->created);
  facts.storedPath = std::move(d->storedPath);
  facts.caption = std::move(d->caption);
  facts.references = std::move(d->references);

  if (auto info =
          file.FindChild(CompoundFile::RootId, std::u16string_view(PrivateModelInformation));
      info && file.Entry(*info).IsStream()) {
    // Only the flag is read from it: damage there costs the flag, not the document.
    try {
      facts.compacted = OpenPropertySet(file, *info, name).Bool(PidCompacted).value_or(false);
    } catch (const Error& e) {
      facts.compacted = false;
      facts.problem = e.Description();
    }
  }
  if (properties != 0) facts.properties = ReadDocumentProperties(file, name, properties);
  return facts;
}

Error ReadError(const std::string& name) {
  try {
    throw;
  } catch (const NotACompoundFile&) {
    // What the file was expected to be, rather than a term of its container.
    return Error(ErrorNumber::InvalidFileFormat,
                 "Not an Inventor document (not a compound file): " + name);
  } catch (const Error& e) {
    return e;
  } catch (const std::bad_alloc&) {
    return Error(ErrorNumber::OutOfMemory, "Not enough memory to read the document: " + name);
  } catch (const std::exception&) {
    return Error(ErrorNumber::InvalidFileFormat,
                 "Damaged Inventor document (cannot be decoded): " + name);
  }
}

InventorFacts ReadInventorFile(const std::string& path, PropertyStreams properties) {
  try {
    CompoundFile file = CompoundFile::OpenFile(path);
    return ReadInventorDocument(file, properties);
  } catch (const std::exception&) {
    throw ReadError(LocaleToUtf8(path));
  }
}

InventorFacts ReadInventorBytes(std::string_view bytes, const std::string& nameForErrors) {
  try {
    CompoundFile file = CompoundFile::FromBytes(bytes, nameForErrors);
    return ReadInventorDocument(file);
  } catch (const std::exception&) {
    throw ReadError(nameForErrors);
  }
}

}  // namespace vellum
