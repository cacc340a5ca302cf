#include "platform/frontend/terminal_strokes.h"

#include "platform/frontend/host_key_map.h"
#include "platform/frontend/terminal_keys.h"

namespace platform {
namespace {

void push(TerminalStrokes* out, const KeyInfo* key, KeyTransition transition, KeyShift shift) {
  KeyEvent event;
  event.code = key->code;
  event.transition = transition;
  event.typed = transition == KeyTransition::kRelease ? "" : key_typed(*key, shift);
  out->events.push_back(event);
}

// SHIFT goes down before the key it shifts and up after it.
bool shift_key_needed(const KeyInfo* key, KeyShift shift, const KeyInfo** shift_key) {
  *shift_key = key_by_code(kKeyCodeShift);
  return shift == KeyShift::kShifted && *shift_key != nullptr && key != *shift_key;
}

void push_press(TerminalStrokes* out, const KeyInfo* key, KeyShift shift) {
  const KeyInfo* shift_key = nullptr;
  if (shift_key_needed(key, shift, &shift_key)) push(out, shift_key, KeyTransition::kPress, KeyShift::kNone);
  push(out, key, KeyTransition::kPress, shift);
}

void push_release(TerminalStrokes* out, const KeyInfo* key, KeyShift shift) {
  push(out, key, KeyTransition::kRelease, KeyShift::kNone);
  const KeyInfo* shift_key = nullptr;
  if (shift_key_needed(key, shift, &shift_key))
    push(out, shift_key, KeyTransition::kRelease, KeyShift::kNone);
}

// `csi`: the input came as a CSI sequence, the only form in which the
// protocol reports presses and releases (a press has no event field).
void take_input(const TerminalStrokeState& state, const TerminalInput& in, bool csi, TerminalStrokes* out) {
  if (in.kind == TerminalInputKind::kKeyboardProtocolReply) {
    out->protocol_reply = true;
    return;
  }
  if (in.kind == TerminalInputKind::kDeviceAttributesReply) {
    out->attributes_reply = true;
    return;
  }
  if (in.kind != TerminalInputKind::kKey) return;
  if (in.control && in.key == TerminalKey::kCharacter && (in.character == 'c' || in.character == 'z')) {
    // Ctrl-C asks the program to end; Ctrl-Z suspends it, as the shell's job
    // control would. Their repeats and releases are nothing.
    if (in.transition == KeyTransition::kPress) {
      if (in.character == 'c') ++out->interrupts;
      if (in.character == 'z') out->suspend = true;
    }
    return;
  }
  const Pc98Stroke stroke = pc98_key_for_terminal(in);
  if (stroke.key == nullptr) return;
  if (state.reports == KeyReports::kPressesOnly || !csi) {
    // No release will come: every arrival is a stroke of its own, a press
    // and its release. A key held down comes as the terminal's repeats, each
    // a stroke, at the terminal's own rate. The key queue lets a query see
    // the press before the release.
    push_press(out, stroke.key, stroke.shift);
    push_release(out, stroke.key, stroke.shift);
    return;
  }
  // The protocol reports SHIFT and CTRL as keys of their own.
  push(out, stroke.key, in.transition, in.shift ? KeyShift::kShifted : KeyShift::kNone);
}

}  // namespace

void terminal_strokes_step(TerminalStrokeState& state, std::string_view bytes, int64_t now_ms,
                           TerminalStrokes* out) {
  if (!bytes.empty()) {
    if (state.pending.empty()) state.pending_since_ms = now_ms;
    state.pending.append(bytes);
  }
  const bool waited = now_ms - state.pending_since_ms >= kEscapeWaitMs;
  std::size_t at = 0;
  while (at < state.pending.size()) {
    const auto* begin = reinterpret_cast<const uint8_t*>(state.pending.data()) + at;
    TerminalInput in;
    const std::size_t used = parse_terminal_input(
        begin, state.pending.size() - at, waited ? InputEnd::kNoMoreForNow : InputEnd::kMoreMayFollow, &in);
    if (used == 0) break;
    const bool csi = state.pending.size() - at >= 2 && begin[0] == 0x1B && begin[1] == '[';
    take_input(state, in, csi, out);
    at += used;
  }
  state.pending.erase(0, at);
  if (at > 0) state.pending_since_ms = now_ms;
}

int64_t terminal_strokes_deadline(const TerminalStrokeState& state) {
  return state.pending.empty() ? kNoDeadline : state.pending_since_ms + kEscapeWaitMs;
}

}  // namespace platform
