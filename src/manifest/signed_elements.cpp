/*
 * Walks a parsed manifest once in document order, handing out the covered elements and stopping at
 * the first content no signature could cover. Control goes from Document to RootNode, then into
 * Struct or UpdaterSection, whose entries go through Entry; single values end in Value. Each step
 * returns an empty string to go on, or a refusal that its callers pass up unchanged. Lists and
 * entries are handed out before their children are checked, so what was received counts only when
 * the final result is empty.
 */
#include "manifest/signed_elements.h"

#include <optional>

#include "manifest/canonical_text.h"
#include "manifest/manifest_reader.h"

namespace orv::manifest {
namespace {

std::wstring Describe(xml::Node node) {
  switch (node.Kind()) {
    case xml::NodeKind::kElement: return L"an element <" + std::wstring(node.Name()) + L">";
    case xml::NodeKind::kText: return L"text";
    case xml::NodeKind::kCData: return L"a CDATA section";
    case xml::NodeKind::kComment: return L"a comment";
    case xml::NodeKind::kProcessingInstruction: return L"a processing instruction";
    case xml::NodeKind::kDocument: break;
  }
  return L"a node";
}

// Keeps references to the callback and to the joined texts, so both must outlive the walk.
class Walk {
 public:
  Walk(const std::function<void(const SignedElement&)>& each, JoinedTexts& joined) : each_(each), joined_(joined) {}

  std::wstring Document(const xml::Document& document) {
    const xml::Node top = document.Top();
    bool rootSeen = false;
    for (size_t i = 0; i < top.ChildCount(); ++i) {
      const xml::Node child = top.Child(i);
      if (child.IsElement()) {
        rootSeen = true;
        continue;
      }
      // Anything beside the document element ends the walk here; rootSeen only decides whether the
      // message says before or after.
      return Describe(child) + (rootSeen ? L" after " : L" before ") + std::wstring(kRootNode);
    }
    const std::optional<xml::Node> root = FindChild(top, kRootNode);
    if (!root) return L"no RootNode";
    return RootNode(*root);
  }

 private:
  std::wstring RootNode(xml::Node root) {
    if (std::wstring refusal = Attributes(root, L"RootNode"); !refusal.empty()) return refusal;
    bool structSeen = false;
    bool updaterSeen = false;
    bool signatureSeen = false;
    for (size_t i = 0; i < root.ChildCount(); ++i) {
      const xml::Node child = root.Child(i);
      if (!child.IsElement()) {
        if (IsWhitespaceText(child)) continue;
        return Describe(child) + L" in RootNode";
      }
      const std::wstring_view name = child.Name();
      const std::wstring where = L"RootNode's " + std::wstring(name);
      // Only the first Struct is read as a list. A second one falls through to Value below, which
      // refuses it if it holds an entry; holding text alone, it is handed out as an ordinary root
      // value. The same goes for a second updater section.
      if (name == kStruct && !structSeen) {
        structSeen = true;
        if (std::wstring refusal = Struct(child); !refusal.empty()) return refusal;
        continue;
      }
      if (name == kUpdaterSection && !updaterSeen) {
        updaterSeen = true;
        if (std::wstring refusal = UpdaterSection(child); !refusal.empty()) return refusal;
        continue;
      }
      std::optional<std::wstring_view> value;
      if (std::wstring refusal = Value(child, where, value); !refusal.empty()) return refusal;
      // The test comes after Value, so even the skipped signature must be free of attributes and
      // nested elements. A second signature element is not skipped but handed out like any other
      // value.
      if (name == kSignature && !signatureSeen) {
        signatureSeen = true;  // what carries the signature is not signed
        continue;
      }
      each_(SignedElement{SignedElement::Level::kRootValue, name, *value});
    }
    return {};
  }

  std::wstring Struct(xml::Node files) {
    if (std::wstring refusal = Attributes(files, L"Struct"); !refusal.empty()) return refusal;
    // The list itself is handed out ahead of its entries, so an empty Struct still differs from a
    // missing one in what the callback sees.
    each_(SignedElement{SignedElement::Level::kEntryList, files.Name(), {}});
    size_t index = 0;
    for (size_t i = 0; i < files.ChildCount(); ++i) {
      const xml::Node entry = files.Child(i);
      if (!entry.IsElement()) {
        if (IsWhitespaceText(entry)) continue;
        return Describe(entry) + L" in Struct";
      }
      // Counts elements only, from 1: with whitespace between entries, the second entry is still
      // called entry 2 in a refusal.
      ++index;
      if (std::wstring refusal = Entry(entry, L"entry " + std::to_wstring(index)); !refusal.empty()) return refusal;
    }
    return {};
  }

  // Its entries hold elements; its other children are values.
  std::wstring UpdaterSection(xml::Node section) {
    const std::wstring where(kUpdaterSection);
    if (std::wstring refusal = Attributes(section, where); !refusal.empty()) return refusal;
    each_(SignedElement{SignedElement::Level::kEntryList, section.Name(), {}});
    size_t index = 0;
    for (size_t i = 0; i < section.ChildCount(); ++i) {
      const xml::Node child = section.Child(i);
      if (!child.IsElement()) {
        if (IsWhitespaceText(child)) continue;
        return Describe(child) + L" in " + where;
      }
      // A child's content decides its kind, not its name: one nested element makes it an entry,
      // and any loose text beside that element is then refused in Entry. A child with text alone,
      // or with nothing, is read as a value.
      if (HoldsElement(child)) {
        ++index;
        if (std::wstring refusal = Entry(child, where + L"'s entry " + std::to_wstring(index)); !refusal.empty()) {
          return refusal;
        }
        continue;
      }
      std::optional<std::wstring_view> value;
      if (std::wstring refusal = Value(child, where + L"'s " + std::wstring(child.Name()), value); !refusal.empty()) {
        return refusal;
      }
      each_(SignedElement{SignedElement::Level::kListValue, child.Name(), *value});
    }
    return {};
  }

  static bool HoldsElement(xml::Node element) {
    for (size_t i = 0; i < element.ChildCount(); ++i) {
      if (element.Child(i).IsElement()) return true;
    }
    return false;
  }

  std::wstring Entry(xml::Node entry, const std::wstring& where) {
    if (std::wstring refusal = Attributes(entry, where); !refusal.empty()) return refusal;
    // Marks where an entry begins; the kEntryValue elements that follow belong to it until an
    // element of another level arrives.
    each_(SignedElement{SignedElement::Level::kEntry, entry.Name(), {}});
    for (size_t i = 0; i < entry.ChildCount(); ++i) {
      const xml::Node child = entry.Child(i);
      if (!child.IsElement()) {
        if (IsWhitespaceText(child)) continue;
        return Describe(child) + L" in " + where;
      }
      std::optional<std::wstring_view> value;
      // Entries do not nest: a child that itself holds an element fails in Value.
      if (std::wstring refusal = Value(child, where + L"'s " + std::wstring(child.Name()), value); !refusal.empty()) {
        return refusal;
      }
      each_(SignedElement{SignedElement::Level::kEntryValue, child.Name(), *value});
    }
    return {};
  }

  // An element that holds a value: text and CDATA only.
  std::wstring Value(xml::Node element, const std::wstring& where, std::optional<std::wstring_view>& value) {
    if (std::wstring refusal = Attributes(element, where); !refusal.empty()) return refusal;
    // An empty optional means failure, while an element without text may still give an empty
    // value. The loop below runs only on failure, to name the child that caused it. Callers
    // dereference the value only after an empty refusal.
    value = ElementTextView(element, joined_);
    if (value) return {};
    for (size_t i = 0; i < element.ChildCount(); ++i) {
      const xml::Node child = element.Child(i);
      if (child.Kind() != xml::NodeKind::kText && child.Kind() != xml::NodeKind::kCData) {
        return Describe(child) + L" in " + where + L", where a value is expected";
      }
    }
    return where + L" cannot be read";  // not reached: a value fails only by such a child
  }

  static std::wstring Attributes(xml::Node element, const std::wstring& where) {
    if (element.AttributeCount() == 0) return {};
    // Naming the first attribute is enough, since a single one refuses the document.
    return L"an attribute " + std::wstring(element.Attribute(0).name) + L" on " + where;
  }

  const std::function<void(const SignedElement&)>& each_;
  JoinedTexts& joined_;
};

}  // namespace

std::wstring ReadSignedElements(const xml::Document& document, std::vector<SignedElement>& elements,
                                JoinedTexts& joined) {
  // The temporary callback lives until the end of this full expression, so the walk has to be
  // built and run in one statement. On refusal, the elements appended before the offending place
  // stay in the vector.
  return Walk([&elements](const SignedElement& element) { elements.push_back(element); }, joined).Document(document);
}

std::wstring ReadSignedElements(const xml::Document& document, const std::function<void(const SignedElement&)>& each,
                                JoinedTexts& joined) {
  return Walk(each, joined).Document(document);
}

}  // namespace orv::manifest
