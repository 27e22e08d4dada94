// SPDX-License-Identifier: MIT
// Pointer and touch turned into keys: what the waiting screen said it is,
// and the keys an event at a page position means there.
#include "platform/pointer.h"

#include <vector>

#include "platform/internal.h"

namespace platform {
namespace {

enum class Waiting { kAnyKey, kMenu, kCard };

constexpr uint16_t kEnter = 13;
constexpr uint16_t kEsc = 27;
constexpr uint16_t kUp = 0x248;
constexpr uint16_t kPgUp = 0x249;
constexpr uint16_t kLeft = 0x24B;
constexpr uint16_t kRight = 0x24D;
constexpr uint16_t kDown = 0x250;
constexpr uint16_t kPgDn = 0x251;
// The keyboard buffer's size: a move longer than this is not typed.
constexpr int kMostKeys = 15;
// The page's middle column: a card's halves.
constexpr int kPageMiddle = 320;

struct PointerState {
  bool enabled = false;
  Waiting waiting = Waiting::kAnyKey;
  std::vector<PointerBox> items;
  int current = 0;
  int direction = 1;
};

PointerState& pointer() {
  static PointerState state;
  return state;
}

int item_at(const std::vector<PointerBox>& items, int x, int y) {
  for (size_t i = 0; i < items.size(); ++i) {
    const PointerBox& box = items[i];
    if (x >= box.x1 && x <= box.x2 && y >= box.y1 && y <= box.y2) return static_cast<int>(i);
  }
  return -1;
}

uint16_t forward_key(int direction) {
  return direction == 0 ? kRight : kDown;
}

uint16_t backward_key(int direction) {
  return direction == 0 ? kLeft : kUp;
}

// The keys that take the highlight from the current item to `target` the
// short way round (the menu wraps at both ends), then Enter.
std::vector<uint16_t> keys_to_choose(const PointerState& p, int target) {
  const int count = static_cast<int>(p.items.size());
  const int ahead = ((target - p.current) % count + count) % count;
  const bool forward = ahead <= count - ahead;
  const int steps = forward ? ahead : count - ahead;
  std::vector<uint16_t> keys(static_cast<size_t>(steps),
                             forward ? forward_key(p.direction) : backward_key(p.direction));
  keys.push_back(kEnter);
  return keys;
}

std::vector<uint16_t> menu_keys(const PointerState& p, PointerAction action, int x, int y) {
  switch (action) {
    case PointerAction::kPress: {
      const int item = item_at(p.items, x, y);
      if (item < 0) return {};
      return keys_to_choose(p, item);
    }
    case PointerAction::kSecondary:
      return {kEsc};
    case PointerAction::kNext:
      return {forward_key(p.direction)};
    case PointerAction::kPrevious:
      return {backward_key(p.direction)};
  }
  return {};
}

// On a card a press on the left half of the page turns back, as the wheel
// turned up or a swipe to the right do; anything else turns on.
bool card_turns_back(PointerAction action, int x) {
  if (action == PointerAction::kPress) return x < kPageMiddle;
  return action == PointerAction::kPrevious;
}

std::vector<uint16_t> keys_for(const PointerState& p, PointerAction action, int x, int y) {
  if (p.waiting == Waiting::kMenu) return menu_keys(p, action, x, y);
  if (action == PointerAction::kSecondary) return {kEsc};
  if (p.waiting == Waiting::kCard) return {card_turns_back(action, x) ? kPgUp : kPgDn};
  if (action == PointerAction::kPrevious) return {};
  return {kEnter};
}

}  // namespace

void pointer_enable() {
  pointer().enabled = true;
}

bool pointer_enabled() {
  return pointer().enabled;
}

int pointer_event(PointerAction action, int x, int y) {
  const PointerState& p = pointer();
  if (!p.enabled || !key_buffer_empty()) return 0;
  const std::vector<uint16_t> keys = keys_for(p, action, x, y);
  if (keys.size() > static_cast<size_t>(kMostKeys)) return 0;
  int pushed = 0;
  for (uint16_t code : keys)
    pushed += push_key(code) ? 1 : 0;
  return pushed;
}

const char* pointer_screen_kind() {
  switch (pointer().waiting) {
    case Waiting::kMenu:
      return "menu";
    case Waiting::kCard:
      return "card";
    case Waiting::kAnyKey:
      return nullptr;
  }
  return nullptr;
}

void pointer_forget() {
  PointerState& p = pointer();
  p.waiting = Waiting::kAnyKey;
}

void pointer_reset() {
  pointer() = PointerState{};
}

}  // namespace platform

using namespace platform;

void pointer_await_menu(std::span<const PointerBox> items, int16_t current, int16_t direction) {
  PointerState& p = pointer();
  if (!p.enabled || items.empty()) return;
  p.waiting = Waiting::kMenu;
  p.items.assign(items.begin(), items.end());
  p.current = current >= 0 && current < static_cast<int>(items.size()) ? current : 0;
  p.direction = direction;
}

void pointer_await_card() {
  PointerState& p = pointer();
  if (!p.enabled) return;
  p.waiting = Waiting::kCard;
}
