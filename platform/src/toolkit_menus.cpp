// Popup menus: the item texts of a popup's own menu. A stale or null menu reads as empty.
#include <algorithm>

#include "toolkit_internal.h"

namespace {

PfMenuObject* MyMenu(MenuRef ref) {
  return PfToolkitAs<PfMenuObject>(ref, kPfTypeMenu);
}

void vNotifyItems(PfMenuObject* menu) {
  if (menu->owner != nullptr) vPfNotifyControl(kPfChangeMenuItems, menu->owner);
}

}  // namespace

// The popup's menu, borrowed; null for other controls.
MenuRef GetControlPopupMenuHandle(ControlRef ref) {
  const PfControlObject* control = PfToolkitAs<PfControlObject>(ref, kPfTypeControl);
  return control == nullptr ? nullptr : control->menu;
}

UInt16 CountMenuItems(MenuRef ref) {
  const PfMenuObject* menu = MyMenu(ref);
  return menu == nullptr ? 0 : UInt16(menu->items.size());
}

// Deletes numItems items from firstItem on, as far as the menu goes; errItemNotFound when
// firstItem lies outside 1..count (deleting nothing always succeeds).
OSStatus DeleteMenuItems(MenuRef ref, MenuItemIndex firstItem, ItemCount numItems) {
  PfMenuObject* menu = MyMenu(ref);
  if (menu == nullptr) return kPfInvalidReferenceErr;
  if (numItems == 0) return noErr;
  if (firstItem < 1 || firstItem > menu->items.size()) return errItemNotFound;
  const std::size_t first = firstItem - 1;
  const std::size_t last = std::min<std::size_t>(menu->items.size(), first + numItems);
  for (std::size_t k = first; k < last; ++k) CFRelease(menu->items[k].text);
  menu->items.erase(menu->items.begin() + long(first), menu->items.begin() + long(last));
  vNotifyItems(menu);
  return noErr;
}

OSStatus PfReserveMenuItems(MenuRef ref, ItemCount numItems) {
  PfMenuObject* menu = MyMenu(ref);
  if (menu == nullptr) return kPfInvalidReferenceErr;
  menu->items.reserve(std::min<std::size_t>(numItems, kPfMaxMenuItems));
  return noErr;
}

// Appends an item with a copy of text; paramErr for a null text or a full menu.
OSStatus AppendMenuItemTextWithCFString(MenuRef ref, CFStringRef text,
                                        MenuItemAttributes attributes, MenuCommand commandID,
                                        MenuItemIndex* outNewItem) {
  if (outNewItem != nullptr) *outNewItem = 0;
  PfMenuObject* menu = MyMenu(ref);
  if (menu == nullptr) return kPfInvalidReferenceErr;
  if (text == nullptr || menu->items.size() >= kPfMaxMenuItems) return paramErr;
  CFStringRef copy = CFStringCreateCopy(nullptr, text);
  if (copy == nullptr) return memFullErr;
  menu->items.push_back(PfMenuItem{copy, attributes, commandID});
  if (outNewItem != nullptr) *outNewItem = MenuItemIndex(menu->items.size());
  vNotifyItems(menu);
  return noErr;
}

// A new string the caller releases; errItemNotFound for an item outside 1..count.
OSStatus CopyMenuItemTextAsCFString(MenuRef ref, MenuItemIndex item, CFStringRef* outString) {
  if (outString == nullptr) return paramErr;
  *outString = nullptr;
  const PfMenuObject* menu = MyMenu(ref);
  if (menu == nullptr) return kPfInvalidReferenceErr;
  if (item < 1 || item > menu->items.size()) return errItemNotFound;
  *outString = CFStringCreateCopy(nullptr, menu->items[item - 1].text);
  return *outString != nullptr ? noErr : memFullErr;
}
