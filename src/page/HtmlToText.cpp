#include "page/HtmlToText.h"

#include <gumbo.h>

#include <QByteArray>
#include <QStringDecoder>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "common/Text.h"
#include "page/BoundedParse.h"
#include "page/Css.h"
#include "page/NestingGuard.h"
#include "page/SelectorMatcher.h"

namespace feedwell {

namespace {

using css::Display;
using css::TextTransform;
using css::Visibility;
using css::WhiteSpace;

GumboVector* ChildrenOf(GumboNode* node) {
  switch (node->type) {
    case GUMBO_NODE_DOCUMENT:
      return &node->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
      return &node->v.element.children;
    default:
      return nullptr;
  }
}

const GumboVector* ChildrenOf(const GumboNode* node) {
  return ChildrenOf(const_cast<GumboNode*>(node));
}

const GumboNode* Child(const GumboVector* children, unsigned i) {
  return static_cast<const GumboNode*>(children->data[i]);
}

// Counted nesting depth kept (see GuardHtml): as deep as browsers go (Chromium stops at 512), far
// beyond any real message, and shallow enough that the parser's walks up the stack of open
// elements stay short.
constexpr int kMaxNesting = 512;

// A longer body is parsed in parts of about this size, one after another, so that the parser's
// tree (up to a hundred times the size of its input) never holds more than one part.
constexpr qsizetype kPartBytes = 1 << 20;

// What the parser may allocate for a part: dense but ordinary HTML takes up to about 90 bytes per
// byte of input (a paragraph or a line break every few bytes).
constexpr size_t kParseBudgetBase = 4 << 20;
constexpr size_t kParseBudgetPerByte = 128;

// Selector matching work per message (see MatchBudget; a unit is a few nanoseconds): a newsletter
// with hundreds of rules and thousands of elements spends a few hundred thousand.
constexpr std::uint64_t kMatchBudgetBase = 1'000'000;
constexpr std::uint64_t kMatchBudgetPerByte = 8;

// The browser's own style sheet, as far as it concerns which text shows and how it breaks.
Display DefaultDisplay(const GumboNode* element) {
  switch (element->v.element.tag) {
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_META:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_DATALIST:
    case GUMBO_TAG_RP:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_BGSOUND:
      return Display::None;
    case GUMBO_TAG_INPUT: {
      const char* type = css::Attribute(element, "type");
      return type && QByteArray(type).toLower() == "hidden" ? Display::None : Display::Inline;
    }
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_LEGEND:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_P:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_DIR:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_MULTICOL:
    case GUMBO_TAG_OPTGROUP:
      return Display::Block;
    case GUMBO_TAG_LI:
      return Display::ListItem;
    case GUMBO_TAG_TABLE:
      return Display::Table;
    case GUMBO_TAG_CAPTION:
      return Display::TableCaption;
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_COL:
      return Display::TableColumn;
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TFOOT:
      return Display::TableRowGroup;
    case GUMBO_TAG_TR:
      return Display::TableRow;
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
      return Display::TableCell;
    default:
      return Display::Inline;
  }
}

WhiteSpace DefaultWhiteSpace(const GumboNode* element, WhiteSpace inherited) {
  switch (element->v.element.tag) {
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_PLAINTEXT:
      return WhiteSpace::Pre;
    case GUMBO_TAG_TEXTAREA:
      return WhiteSpace::PreWrap;
    case GUMBO_TAG_NOBR:
      return WhiteSpace::NoWrap;
    default:
      return inherited;
  }
}

// Elements whose content is no text of the page even when they are shown: replaced elements and
// form controls that show something other than their children.
bool ContentIsHidden(const GumboNode* element) {
  switch (element->v.element.tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_VIDEO:
    case GUMBO_TAG_AUDIO:
    case GUMBO_TAG_CANVAS:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_OPTION:
    case GUMBO_TAG_DATALIST:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_INPUT:
      return true;
    default:
      return false;
  }
}

bool IsBlockLevel(Display display) {
  return display == Display::Block || display == Display::ListItem || display == Display::Table ||
         display == Display::TableCaption;
}

bool IsTableStructure(Display display) {
  return display == Display::Table || display == Display::InlineTable || display == Display::TableRowGroup ||
         display == Display::TableRow || display == Display::TableColumn;
}

struct Inherited {
  Visibility visibility = Visibility::Visible;
  TextTransform transform = TextTransform::None;
  WhiteSpace whiteSpace = WhiteSpace::Normal;
};

struct Computed {
  Display display = Display::Inline;
  Inherited inherited;
};

bool IsCollapsibleSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// Collects the rendered text: collapsible white space becomes at most one blank between words and
// none at a line's ends, and the line breaks that blocks ask for are merged where they meet (the
// largest count of a run wins) and dropped at the very start and end.
class TextBuilder {
 public:
  void RequireBreaks(int count) {
    if (count > pendingBreaks_) pendingBreaks_ = count;
    pendingSpace_ = false;
  }
  // The start or end of a block container: white space at its edges does not show.
  void BlockEdge() {
    pendingSpace_ = false;
    dropSpace_ = true;
  }
  void ForcedBreak() {
    pendingSpace_ = false;
    FlushBreaks();
    out_ += u'\n';
    dropSpace_ = true;
    wordStart_ = true;
  }
  void Tab() {
    pendingSpace_ = false;
    Flush();
    out_ += u'\t';
    dropSpace_ = true;
    wordStart_ = true;
  }

  // An image, a form control or another box without text of its own: the blanks on either side of
  // it do not collapse into one.
  void Atomic() {
    if (pendingBreaks_ == 0 && pendingSpace_ && !dropSpace_) out_ += u' ';
    pendingSpace_ = false;
    dropSpace_ = false;
    wordStart_ = true;
  }
  // The start and end of an inline block: blanks at its inner edges do not show, those around it do.
  void InlineBlockStart() {
    Atomic();
    dropSpace_ = true;
  }
  void InlineBlockEnd() {
    pendingSpace_ = false;
    dropSpace_ = false;
  }
  // Text that takes its place in the line without showing (visibility: hidden): no text, but the
  // white space around it collapses as if it were there.
  void HiddenText(QStringView text) {
    qsizetype first = 0;
    while (first < text.size() && IsCollapsibleSpace(text[first].unicode())) ++first;
    if (first == text.size()) return;
    if (pendingBreaks_ == 0 && pendingSpace_ && !dropSpace_) out_ += u' ';
    pendingSpace_ = false;
    // A blank at the end of the hidden text is the one that stands before what follows.
    dropSpace_ = IsCollapsibleSpace(text.back().unicode());
  }

  void Text(QStringView text, WhiteSpace whiteSpace, TextTransform transform) {
    const QString transformed = Transform(text, transform);
    const bool keepSpaces = whiteSpace == WhiteSpace::Pre || whiteSpace == WhiteSpace::PreWrap ||
                            whiteSpace == WhiteSpace::BreakSpaces;
    const bool keepBreaks = keepSpaces || whiteSpace == WhiteSpace::PreLine;
    for (const QChar ch : transformed) {
      const char16_t c = ch.unicode();
      if (c == u'\n' && keepBreaks) {
        ForcedBreak();
      } else if (IsCollapsibleSpace(c) && !keepSpaces) {
        pendingSpace_ = true;
      } else {
        Flush();
        out_ += (c == u'\r' || c == u'\f') ? QChar(u' ') : ch;
      }
    }
  }

  QString Finish() { return out_; }

 private:
  void FlushBreaks() {
    if (pendingBreaks_ > 0 && !out_.isEmpty()) out_ += QString(pendingBreaks_, QChar(u'\n'));
    if (pendingBreaks_ > 0) dropSpace_ = true;
    pendingBreaks_ = 0;
  }
  void Flush() {
    if (pendingBreaks_ > 0) {
      FlushBreaks();
    } else if (pendingSpace_ && !dropSpace_) {
      out_ += u' ';
    }
    pendingSpace_ = false;
    dropSpace_ = false;
  }

  QString Transform(QStringView text, TextTransform transform) {
    switch (transform) {
      case TextTransform::Uppercase:
        return text.toString().toUpper();
      case TextTransform::Lowercase:
        return text.toString().toLower();
      case TextTransform::Capitalize: {
        QString out;
        out.reserve(text.size());
        for (const QChar ch : text) {
          if (wordStart_ && ch.isLetter())
            out += ch.toUpper();
          else
            out += ch;
          wordStart_ = !ch.isLetterOrNumber() && ch != u'\'';
        }
        return out;
      }
      case TextTransform::None:
        break;
    }
    if (!text.isEmpty()) wordStart_ = !text.back().isLetterOrNumber();
    return text.toString();
  }

  QString out_;
  int pendingBreaks_ = 0;
  bool pendingSpace_ = false;
  bool dropSpace_ = true;
  bool wordStart_ = true;
};

// Walks one parsed part of a message: adds its style sheets to those of the parts before it, then
// appends its rendered text.
class Walker {
 public:
  Walker(const GumboOutput* output, css::StyleSheet& sheet, css::MatchBudget& budget, TextBuilder& text)
      : output_(output), sheet_(sheet), text_(text) {
    CollectStyleSheets();
    if (!sheet_.empty()) matcher_.emplace(sheet_, budget);
    ResolveStyles();
  }

  void Run() {
    const GumboNode* root = output_->root;
    if (!root || root->type != GUMBO_NODE_ELEMENT) return;
    Enter(root);
    while (!stack_.empty()) {
      Frame& frame = stack_.back();
      const GumboVector* children = ChildrenOf(frame.node);
      if (!frame.descend || !children || frame.next >= children->length) {
        Leave(frame);
        stack_.pop_back();
        continue;
      }
      const GumboNode* child = Child(children, frame.next++);
      const Inherited inherited = frame.computed.inherited;
      const Display parentDisplay = frame.computed.display;
      switch (child->type) {
        case GUMBO_NODE_ELEMENT:
          Enter(child);  // may reallocate stack_: `frame` is not used after this
          break;
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
          if (child->type == GUMBO_NODE_WHITESPACE && IsTableStructure(parentDisplay)) break;
          if (inherited.visibility != Visibility::Visible) {
            text_.HiddenText(Decode(child->v.text.text));
            break;
          }
          text_.Text(Decode(child->v.text.text), inherited.whiteSpace, inherited.transform);
          break;
        default:
          break;
      }
    }
  }

 private:
  struct Frame {
    const GumboNode* node;
    Computed computed;
    bool descend = true;
    unsigned next = 0;
  };

  // An element's style, and whether it is the last table cell of its row or the last row of its
  // table (rows of the table's row groups included; siblings that do not show do not count): a
  // cell that shows is followed by a TAB unless it is the last, a row by a line break.
  struct Styled {
    Computed computed;
    bool lastCell = false;
    bool lastRow = false;
  };

  // Keeps a U+FEFF at the start of a text node: inside a document it is a character like any other.
  QString Decode(const char* utf8) {
    return decoder_.decode(QByteArrayView(utf8, static_cast<qsizetype>(std::strlen(utf8))));
  }

  void CollectStyleSheets() {
    std::vector<const GumboNode*> pending{output_->document};
    while (!pending.empty()) {
      const GumboNode* node = pending.back();
      pending.pop_back();
      const GumboVector* children = ChildrenOf(node);
      if (!children) continue;
      if (node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == GUMBO_TAG_STYLE) {
        for (unsigned i = 0; i < children->length; ++i) {
          const GumboNode* child = Child(children, i);
          if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE)
            sheet_.Add(child->v.text.text);
        }
        continue;
      }
      for (unsigned i = children->length; i-- > 0;) pending.push_back(Child(children, i));
    }
  }

  // Works out the style of every element the walk can reach, in document order, which is the order
  // the selector matching needs, and from it which cells and rows are the last of their kind.
  void ResolveStyles() {
    const GumboNode* root = output_->root;
    if (!root || root->type != GUMBO_NODE_ELEMENT) return;
    struct Open {
      const GumboNode* node;
      Inherited inherited;
      Display display;
      unsigned next = 0;
      const GumboNode* lastCell = nullptr;
      const GumboNode* lastDirectRow = nullptr;
      const GumboNode* lastRow = nullptr;  // direct rows and those of row groups
    };
    std::vector<Open> open;
    auto enter = [&](const GumboNode* element, const Inherited& inherited) {
      const Computed computed = Compute(element, inherited);
      styles_[element].computed = computed;
      const Display display = computed.display;
      if (!open.empty()) {
        Open& parent = open.back();
        if (display == Display::TableCell) parent.lastCell = element;
        if (display == Display::TableRow) parent.lastDirectRow = parent.lastRow = element;
      }
      if (display == Display::None || display == Display::TableColumn || InClosedDetails(element) ||
          ContentIsHidden(element)) {
        if (matcher_) matcher_->Leave();
        return;
      }
      open.push_back({element, computed.inherited, display});
    };
    enter(root, Inherited{});
    while (!open.empty()) {
      Open& top = open.back();
      const GumboVector* children = ChildrenOf(top.node);
      if (children && top.next < children->length) {
        const GumboNode* child = Child(children, top.next++);
        if (child->type == GUMBO_NODE_ELEMENT) enter(child, top.inherited);  // may move `top`
        continue;
      }
      if (matcher_) matcher_->Leave();
      const Open done = top;
      open.pop_back();
      if (done.lastCell) styles_[done.lastCell].lastCell = true;
      if (done.display == Display::TableRowGroup) {
        if (!open.empty() && done.lastDirectRow) open.back().lastRow = done.lastDirectRow;
      } else if (done.lastRow) {
        styles_[done.lastRow].lastRow = true;
      }
    }
  }

  // The element's style; also enters it in the selector matching, which the caller leaves.
  Computed Compute(const GumboNode* element, const Inherited& parent) {
    css::Declarations declared;
    declared.display.Offer(DefaultDisplay(element), 0);
    if (css::Attribute(element, "hidden")) declared.display.Offer(Display::None, 0);
    // A closed dialog does not show (gumbo knows no dialog tag; it comes as an unknown element).
    if (element->v.element.tag == GUMBO_TAG_UNKNOWN && !css::Attribute(element, "open") &&
        css::TagName(element) == "dialog")
      declared.display.Offer(Display::None, 0);
    if (matcher_) matcher_->Enter(element, declared);
    if (const char* style = css::Attribute(element, "style"))
      css::ApplyDeclarations(style, 0, true, declared);

    Computed computed;
    computed.display = declared.display.value;
    computed.inherited.visibility = declared.visibility.set ? declared.visibility.value : parent.visibility;
    computed.inherited.transform =
        declared.textTransform.set ? declared.textTransform.value : parent.transform;
    computed.inherited.whiteSpace =
        declared.whiteSpace.set ? declared.whiteSpace.value : DefaultWhiteSpace(element, parent.whiteSpace);
    return computed;
  }

  bool InClosedDetails(const GumboNode* element) const {
    const GumboNode* parent = element->parent;
    return parent && parent->type == GUMBO_NODE_ELEMENT && parent->v.element.tag == GUMBO_TAG_DETAILS &&
           !css::Attribute(parent, "open") && element->v.element.tag != GUMBO_TAG_SUMMARY;
  }

  // The style pass has seen every element the walk enters.
  void Enter(const GumboNode* element) {
    const auto styled = styles_.find(element);
    if (styled == styles_.end()) return;
    Frame frame{element, styled->second.computed};
    if (frame.computed.display == Display::None || frame.computed.display == Display::TableColumn ||
        InClosedDetails(element))
      return;
    frame.descend = !ContentIsHidden(element);
    if (Visible(frame)) {
      const Display display = frame.computed.display;
      if (element->v.element.tag == GUMBO_TAG_P)
        text_.RequireBreaks(2);
      else if (IsBlockLevel(display))
        text_.RequireBreaks(1);
      if (display == Display::TableCell || IsBlockLevel(display)) text_.BlockEdge();
      if (element->v.element.tag == GUMBO_TAG_BR) text_.ForcedBreak();
      if (display == Display::InlineBlock || display == Display::InlineTable)
        text_.InlineBlockStart();
      else if (!frame.descend && display == Display::Inline)
        text_.Atomic();
    }
    stack_.push_back(frame);
  }

  void Leave(const Frame& frame) {
    if (!Visible(frame)) return;
    const GumboNode* element = frame.node;
    const Display display = frame.computed.display;
    if (element->v.element.tag == GUMBO_TAG_P)
      text_.RequireBreaks(2);
    else if (IsBlockLevel(display))
      text_.RequireBreaks(1);
    const Styled& styled = styles_.at(element);
    if (display == Display::TableCell) {
      text_.BlockEdge();
      if (!styled.lastCell) text_.Tab();
    } else if (display == Display::TableRow) {
      if (!styled.lastRow) text_.ForcedBreak();
    } else if (IsBlockLevel(display)) {
      text_.BlockEdge();
    } else if (display == Display::InlineBlock || display == Display::InlineTable) {
      text_.InlineBlockEnd();
    }
  }

  static bool Visible(const Frame& frame) {
    return frame.computed.inherited.visibility == Visibility::Visible;
  }

  const GumboOutput* output_;
  css::StyleSheet& sheet_;
  TextBuilder& text_;
  std::optional<css::Matcher> matcher_;
  std::unordered_map<const GumboNode*, Styled> styles_;
  QStringDecoder decoder_{QStringConverter::Utf8,
                          QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom};
  std::vector<Frame> stack_;
};

// One part of a message: parsed within its memory budget, or, when even that is not enough (a
// hostile tree that grows faster than its input), its text without markup.
void WalkPart(QByteArray part, css::StyleSheet& sheet, css::MatchBudget& budget, TextBuilder& text) {
  const size_t parseBudget = kParseBudgetBase + kParseBudgetPerByte * static_cast<size_t>(part.size());
  {
    const BoundedDocument document(part, parseBudget);
    if (document.output()) {
      Walker(document.output(), sheet, budget, text).Run();
      return;
    }
  }
  const BoundedDocument plain(StripMarkup(part), parseBudget);
  if (plain.output()) Walker(plain.output(), sheet, budget, text).Run();
}

}  // namespace

QString VisibleText(const QString& html) {
  if (html.isEmpty()) return {};
  const QByteArray utf8 = html.toUtf8();
  const GuardedHtml guarded = GuardHtml(utf8, kMaxNesting, kPartBytes);
  css::StyleSheet sheet;
  css::MatchBudget budget{kMatchBudgetBase + kMatchBudgetPerByte * static_cast<std::uint64_t>(utf8.size())};
  TextBuilder text;
  qsizetype start = 0;
  for (size_t i = 0; i <= guarded.cuts.size(); ++i) {
    const qsizetype end = i < guarded.cuts.size() ? guarded.cuts[i] : guarded.html.size();
    WalkPart(start == 0 && end == guarded.html.size() ? guarded.html : guarded.html.mid(start, end - start),
             sheet, budget, text);
    start = end;
  }
  // Break lines the way every text of the program does.
  return text.Finish().replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
}

QString EscapeText(const QString& text) {
  QString out;
  out.reserve(text.size() + text.size() / 16);
  for (const QChar c : text) {
    if (c == u'&')
      out += QStringLiteral("&amp;");
    else if (c == u'<')
      out += QStringLiteral("&#60;");
    else if (c == u'>')
      out += QStringLiteral("&#62;");
    else
      out += c;
  }
  return out;
}

QString HtmlToText(const QString& html) {
  return Trim(EscapeText(VisibleText(html)));
}

}  // namespace feedwell
