/*
 * Stores error message templates with their named arguments and expands the placeholders. A node
 * keeps its template inline behind itself and its arguments in a linked list; expansion walks the
 * template, writes literal text and argument values to an output interface, then offers the
 * arguments no placeholder took. Expansion also reorders the argument list, so the node's first
 * and last pointers are shared state that appending and expanding must both keep right. The list
 * class stacks such nodes, newest first, and frees them with their arguments on destruction.
 */
#include "mio/base/impl/message_node.hpp"

#include <cstddef>
#include <cstring>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace mion {

// ---------------- msg_parameter ----------------

msg_parameter* msg_parameter::create(allocator& a, const char* name, const char* value, bool replace) noexcept {
  // The length excludes the terminator, so a 3-character value gets the minimum area of 8 and a
  // 10-character value gets 11. A null value is stored as empty text.
  unsigned long length = value != nullptr ? std::strlen(value) : 0;
  // The value area is never smaller than 8 characters.
  unsigned long area = length + 1 < 8 ? 8 : length + 1;
  void* mem = a.allocateNoThrow(sizeof(msg_parameter) + area);
  if (mem == nullptr) return nullptr;
  msg_parameter* p = static_cast<msg_parameter*>(mem);
  p->init(name, value, length, replace);
  return p;
}

void msg_parameter::init(const char* name, const char* value, unsigned long length, bool replace) noexcept {
  next_ = nullptr;
  // Only the address of the name is kept, unlike the value, so the name must outlive this
  // argument.
  name_ = name;
  nameLength_ = static_cast<std::uint32_t>(std::strlen(name));
  valueLength_ = static_cast<std::uint32_t>(length);
  replace_ = replace;
  if (length != 0) std::memcpy(value_(), value, length);
  value_()[length] = '\0';
}

void msg_parameter::destroy(msg_parameter* list, allocator& a) noexcept {
  while (list != nullptr) {
    // The link lies inside the block about to be freed, so it is read first.
    msg_parameter* next = list->next_;
    a.deallocate(list);
    list = next;
  }
}

// Takes the first match in the list's present order, which expansion may have changed, and gives
// replace arguments no preference.
const char* msg_parameter::get_value_by_name(const char* name) const noexcept {
  for (const msg_parameter* p = this; p != nullptr; p = p->next_) {
    if (std::strcmp(p->name_, name) == 0) return p->value();
  }
  return nullptr;
}

void msg_parameter::expand(const char* text, unsigned long length, out_ifc& out, msg_parameter** first,
                           msg_parameter** last) noexcept {
  // Consumed prefix ends at `consumedTail` (null: nothing consumed yet).
  msg_parameter* consumedTail = nullptr;

  // Moves p (currently after `prev` in the list) behind the consumed prefix.
  auto consume = [&](msg_parameter* prev, msg_parameter* p) {
    // The prefix just grows by one here; no link changes.
    if (prev == consumedTail) {  // already directly behind the prefix
      consumedTail = p;
      return;
    }
    if (prev == nullptr)
      *first = p->next_;
    else
      prev->next_ = p->next_;
    // Keeps the tail pointer right when the last argument is moved forward, since new_param
    // appends there.
    if (*last == p) *last = prev;
    // Read after unlinking, so that p is put in front of the arguments still waiting.
    msg_parameter* unconsumed = consumedTail == nullptr ? *first : consumedTail->next_;
    p->next_ = unconsumed;
    if (consumedTail == nullptr)
      *first = p;
    else
      consumedTail->next_ = p;
    if (unconsumed == nullptr) *last = p;
    consumedTail = p;
  };

  bool escape = false;
  const char* end = text + length;
  const char* run = text;  // start of pending literal text
  const char* s = text;
  bool ok = true;
  auto flush = [&](const char* upto) {
    if (ok && upto > run) ok = out.write(run, static_cast<unsigned long>(upto - run));
    run = upto;
  };
  while (ok && s < end) {
    char c = *s;
    // The character after a backslash stays in the pending run and is not examined, so "\$5" is
    // written as "$5".
    if (escape) {
      escape = false;
      ++s;
      continue;
    }
    if (c == '\\') {
      flush(s);
      ++s;
      run = s;  // the backslash itself is not written
      escape = true;
      continue;
    }
    if (c != '$') {
      ++s;
      continue;
    }
    const char* close = static_cast<const char*>(std::memchr(s + 1, '$', static_cast<size_t>(end - s - 1)));
    if (close == nullptr || close == s + 1) {  // no closing "$", or "$$": stop walking
      flush(s);
      // With run at the end, the closing flush writes nothing: "cost 5$" yields "cost 5", followed
      // by the unused arguments.
      run = end;
      break;
    }
    flush(s);
    if (!ok) break;
    const char* name = s + 1;
    unsigned nameLength = static_cast<unsigned>(close - name);
    // First unconsumed argument of that name.
    msg_parameter* prev = consumedTail;
    // The search starts behind the consumed prefix, so repeated placeholders take successive
    // arguments: "$X$ $X$" with X=1 and X=2 gives "1 2". With X=1 alone the second finds nothing
    // and is written as it stands, "1 $X$".
    msg_parameter* found = consumedTail == nullptr ? *first : consumedTail->next_;
    while (found != nullptr &&
           !(found->nameLength_ == nameLength && std::memcmp(found->name_, name, nameLength) == 0)) {
      prev = found;
      found = found->next_;
    }
    if (found == nullptr) {
      ok = out.write(s, static_cast<unsigned long>(close + 1 - s));
    } else {
      consume(prev, found);
      msg_parameter* shown = found;
      // A plain argument gives way to the next unconsumed replace argument of its name. With X=1,
      // Y=2 and a replacing X=3, "$X$" shows 3; both X entries are consumed, the list becomes X=1,
      // X=3, Y=2, and only Y is left over.
      if (!found->replace_) {
        msg_parameter* rprev = found;
        msg_parameter* r = found->next_;
        while (r != nullptr &&
               !(r->replace_ && r->nameLength_ == nameLength && std::memcmp(r->name_, name, nameLength) == 0)) {
          rprev = r;
          r = r->next_;
        }
        if (r != nullptr) {
          consume(rprev, r);
          shown = r;
        }
      }
      ok = out.write(shown->value(), shown->valueLength_);
    }
    s = close + 1;
    run = s;
  }
  if (ok) flush(s < end ? s : end);
  // Whatever lies behind the prefix was not named in the template and is offered in list order
  // until the output refuses.
  msg_parameter* p = consumedTail == nullptr ? *first : consumedTail->next_;
  for (; p != nullptr; p = p->next_) {
    if (!out.remainder(p->name_, p->nameLength_, p->value(), p->valueLength_)) break;
  }
}

// ---------------- msg_byte_stream ----------------

msg_byte_stream::~msg_byte_stream() {
  // The terminator is written only here, so the buffer is not a valid string while the stream
  // lives. A buffer of size zero is left alone; a full one gives up its last character.
  if (start_ == end_) return;
  if (pos_ < end_)
    *pos_ = '\0';
  else
    end_[-1] = '\0';
}

bool msg_byte_stream::write(const char* data, unsigned long length) {
  if (length == 0) return true;
  // All or nothing: with 5 characters left, a piece of 6 leaves the position unchanged, and a
  // shorter piece may still fit later.
  if (static_cast<unsigned long>(end_ - pos_) < length) return false;
  std::memcpy(pos_, data, length);
  pos_ += length;
  return true;
}

bool msg_byte_stream::remainder(const char* name, unsigned nameLength, const char* value, unsigned valueLength) {
  // An unnamed argument reads as a further sentence, ". value"; a named one as "; $IDX$=5". Pieces
  // already written stay when a later one does not fit.
  if (nameLength == 0) return write(". ", 2) && write(value, valueLength);
  return write("; $", 3) && write(name, nameLength) && write("$=", 2) && write(value, valueLength);
}

// ---------------- message_node ----------------

void message_node::init(const char* text, unsigned long length) noexcept {
  first_ = nullptr;
  last_ = nullptr;
  length_ = length;
  // The caller must have reserved size_for(length) bytes, as the text and its terminator lie
  // directly behind the node.
  char* t = reinterpret_cast<char*>(this + 1);
  if (text != nullptr)
    std::memcpy(t, text, length);
  else
    std::memset(t, ' ', length);
  t[length] = '\0';
}

bool message_node::new_param(allocator& a, const char* name, const char* value, bool replace) noexcept {
  msg_parameter* p = msg_parameter::create(a, name, value, replace);
  if (p == nullptr) return false;
  // Appending keeps the order of attachment, which decides the argument a repeated placeholder
  // takes first. On failure above, the list is unchanged.
  if (last_ == nullptr)
    first_ = p;
  else
    last_->next_ = p;
  last_ = p;
  return true;
}

const char* message_node::get_param_value_by_name(const char* name) const noexcept {
  return first_ != nullptr ? first_->get_value_by_name(name) : nullptr;
}

void message_node::expand(msg_parameter::out_ifc& out) const noexcept {
  // The list pointers are mutable because expansion relinks the arguments even on a const node, so
  // two threads must not expand the same node at once.
  msg_parameter::expand(text(), length_, out, &first_, &last_);
}

unsigned long message_node::expand(char* buffer, unsigned long size) const noexcept {
  // The buffer gets its terminator when this stream is destroyed on return.
  msg_byte_stream out(buffer, size);
  expand(out);
  return out.count();
}

void message_node::destroy_params(allocator& a) noexcept {
  msg_parameter::destroy(first_, a);
  first_ = nullptr;
  last_ = nullptr;
}

// ---------------- message_list ----------------

// The node's template must follow it directly, as in an exception's block.
static_assert(sizeof(message_list::message) == offsetof(message_list::message, node) + sizeof(message_node));

message_list::~message_list() {
  while (newest_ != nullptr) {
    message* older = newest_->next;
    // Arguments are separate allocations, so they go before the block that holds their list.
    newest_->node.destroy_params(allocator_);
    allocator_.deallocate(newest_);
    newest_ = older;
  }
}

void message_list::new_message(const char* text) {
  if (text == nullptr || *text == '\0') return;
  unsigned long const length = std::strlen(text);
  // One block holds link, node and text. It is linked in only after it is filled, so a failed
  // allocation leaves the list as it was.
  auto* m = static_cast<message*>(allocator_.allocate(offsetof(message, node) + message_node::size_for(length)));
  m->node.init(text, length);
  m->next = newest_;
  newest_ = m;
}

void message_list::new_param(const char* name, const char* value, bool replace) {
  // This check precedes the one for the name, so a list without messages raises even when the name
  // is null.
  if (newest_ == nullptr)
    tThrow(null_pointer(__FILE__, __LINE__, "Message is does not exist. Cannot create parameter"));
  if (name == nullptr) return;  // as for an exception's arguments
  if (!newest_->node.new_param(allocator_, name, value, replace)) tThrow(bad_alloc(__FILE__, __LINE__));
}

}  // namespace mion
