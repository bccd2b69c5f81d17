// Events of the toolkit: routing through handlers, containers and the window, the standard
// handling of clicks, user actions, and handlers that change while an event is routed.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "toolkit_test_support.h"

using namespace toolkit_test;

namespace {

// Drives the toolkit's events through a small control tree and checks which handlers run, in what
// order and with which status. Tests install logging handlers on controls or the window, trigger a
// redraw, click, popup choice or command, then compare the shared log and the returned status with
// the expected ones. Handlers keep the address of their recorder and write into the pane's log, so
// both must stay in place while events can arrive. The remaining tests work on event parameters
// and on handler references, using the count of live objects to show that nothing is left behind.
constexpr EventTypeSpec kHit{kEventClassControl, kEventControlHit};
constexpr EventTypeSpec kDraw{kEventClassControl, kEventControlDraw};
constexpr EventTypeSpec kClick{kEventClassControl, kEventControlClick};
constexpr EventTypeSpec kCommand{kEventClassCommand, kEventCommandProcess};

// A handler that writes "<name>:<what it saw>" into a shared log, runs an optional action and
// returns its result.
struct Recorder {
  // The default status, eventNotHandledErr, lets an event travel on, so such a recorder observes
  // without ending the routing. Passing noErr or another status makes it take the event.
  Recorder(std::vector<std::string>* l, std::string n, OSStatus r = eventNotHandledErr)
      : log(l), name(std::move(n)), result(r) {}
  // Borrowed, not owned; recorders of one test share a log, which is what makes the order across
  // handlers visible.
  std::vector<std::string>* log;
  std::string name;
  OSStatus result;
  // Runs after the log entry is written, so an action that removes handlers or disposes the window
  // cannot change what was logged for the current call.
  std::function<void(EventHandlerCallRef, EventRef)> action;
  // Filled by Install; tests pass it to RemoveEventHandler, also after the handler is gone, to
  // check that a stale reference is refused.
  EventHandlerRef ref = nullptr;
};

// Reads the direct object as an HICommand for command events and as a control for the rest. The
// control's value is read at the moment of the call, so a log shows the state each handler saw:
// "click 1 value 0" followed by "hit 1 value 1" means that the box changed between the two events.
std::string Describe(EventRef event) {
  if (GetEventClass(event) == kEventClassCommand) {
    HICommand command{};
    GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command,
                      nullptr, &command);
    return command.commandID == kHICommandOK ? "command ok" : "command other";
  }
  ControlRef control = nullptr;
  GetEventParameter(event, kEventParamDirectObject, typeControlRef, nullptr, sizeof control,
                    nullptr, &control);
  const char* kind = GetEventKind(event) == kEventControlHit     ? "hit"
                     : GetEventKind(event) == kEventControlDraw  ? "draw"
                     : GetEventKind(event) == kEventControlClick ? "click"
                                                                 : "other";
  return std::string(kind) + " " + std::to_string(IDOf(control)) + " value " +
         std::to_string(GetControl32BitValue(control));
}

// Expects userData to be the live Recorder given to Install. Logging comes before the action, so
// entries made by nested routing inside the action land after the entry of the handler that
// started it.
OSStatus RecordingHandler(EventHandlerCallRef call, EventRef event, void* userData) {
  auto* recorder = static_cast<Recorder*>(userData);
  recorder->log->push_back(recorder->name + ":" + Describe(event));
  if (recorder->action) recorder->action(call, event);
  return recorder->result;
}

// Hands the recorder's address to the handler as user data; a recorder that moves afterwards would
// leave the handler with a dangling pointer. A failed ASSERT here leaves this helper but not the
// calling test.
void Install(EventTargetRef target, Recorder& recorder, std::vector<EventTypeSpec> types) {
  ASSERT_EQ(InstallEventHandler(target, NewEventHandlerUPP(RecordingHandler), types.size(),
                                types.data(), &recorder, &recorder.ref),
            noErr);
}

// A window with a container pane (ID 100) holding a check box (1), a popup with three items
// (2) and a push button (3) that sends 'ok  '.
struct Pane {
  // Builds the tree from the top, because a control needs its container first. With no parent
  // given, the container sits below the window's root control, so an event from the box climbs
  // box, container, root, window.
  Pane() : window(NewWindow()) {
    container = AddControl(window.get(), nullptr, kControlKindUserPane, 100);
    box = AddControl(window.get(), container, kControlKindCheckBox, 1);
    popup = AddControl(window.get(), container, kControlKindPopupButton, 2);
    for (const char* item : {"One", "Two", "Three"})
      AppendMenuItemTextWithCFString(GetControlPopupMenuHandle(popup), Str(item).get(), 0, 0,
                                     nullptr);
    // Matches the range to the three items just appended, so that a choice of item 3 can be held
    // as the value.
    SetControl32BitMaximum(popup, 3);
    button = AddControl(window.get(), container, kControlKindPushButton, 3);
    SetControlCommandID(button, kHICommandOK);
    GetRootControl(window.get(), &root);
  }
  // Owns the window and, through it, the controls below; the ControlRef members are plain
  // references that are not released separately.
  WindowPtr window;
  ControlRef root = nullptr;
  ControlRef container = nullptr;
  ControlRef box = nullptr;
  ControlRef popup = nullptr;
  ControlRef button = nullptr;
  std::vector<std::string> log;
};

}  // namespace

// No recorder takes the event, so the log shows the whole route. On the box the handler installed
// last runs first, then the event climbs to the container, the root and the window, and the caller
// gets eventNotHandledErr.
TEST(ToolkitRouting, UnhandledEvent_VisitsNewestFirstThenContainersThenWindow) {
  Pane pane;
  Recorder older{&pane.log, "older"}, newer{&pane.log, "newer"}, hitOnly{&pane.log, "hit-only"},
      container{&pane.log, "container"}, root{&pane.log, "root"}, window{&pane.log, "window"};
  Install(GetControlEventTarget(pane.box), older, {kDraw});
  // Sits between the two draw handlers in installation order but is registered for hits alone. Its
  // absence from the log shows that a handler is chosen by event type and that skipping one does
  // not stop the search.
  Install(GetControlEventTarget(pane.box), hitOnly, {kHit});
  Install(GetControlEventTarget(pane.box), newer, {kHit, kDraw});
  Install(GetControlEventTarget(pane.container), container, {kDraw});
  Install(GetControlEventTarget(pane.root), root, {kDraw});
  Install(GetWindowEventTarget(pane.window.get()), window, {kDraw});

  EXPECT_EQ(PfUserRedrawControl(pane.box), eventNotHandledErr);
  const std::vector<std::string> expected = {"newer:draw 1 value 0", "older:draw 1 value 0",
                                             "container:draw 1 value 0", "root:draw 1 value 0",
                                             "window:draw 1 value 0"};
  EXPECT_EQ(pane.log, expected);
}

TEST(ToolkitRouting, HandledEvent_StopsAtTheHandlerAndReturnsItsStatus) {
  struct Row {
    const char* handles;
    OSStatus status;
    std::vector<std::string> expected;
  };
  // A status other than eventNotHandledErr ends the routing, error or not. In the second row the
  // control's handler passes the event on, the container's returns 1234, the window's is not
  // called, and 1234 comes back from the draw call.
  const Row rows[] = {
      {"control", noErr, {"control:draw 1 value 0"}},
      {"container", 1234, {"control:draw 1 value 0", "container:draw 1 value 0"}},
      {"window",
       -1,
       {"control:draw 1 value 0", "container:draw 1 value 0", "window:draw 1 value 0"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.handles);
    // A new pane for each row keeps handlers and log entries of one row out of the next.
    Pane pane;
    Recorder control{&pane.log, "control"}, container{&pane.log, "container"},
        window{&pane.log, "window"};
    for (Recorder* r : {&control, &container, &window})
      if (r->name == row.handles) r->result = row.status;
    Install(GetControlEventTarget(pane.box), control, {kDraw});
    Install(GetControlEventTarget(pane.container), container, {kDraw});
    Install(GetWindowEventTarget(pane.window.get()), window, {kDraw});
    EXPECT_EQ(Draw1Control(pane.box), row.status);
    EXPECT_EQ(pane.log, row.expected);
  }
}

// The click event goes out first, with the old value. Since nobody takes it, standard handling
// toggles the box and then sends the hit, so the container logs click with 0 and hit with 1; the
// second click runs from 1 back to 0.
TEST(ToolkitClick, CheckBox_TogglesBeforeTheContainerSeesTheHit) {
  Pane pane;
  Recorder clicks{&pane.log, "container"};
  Install(GetControlEventTarget(pane.container), clicks, {kClick, kHit});

  EXPECT_EQ(PfUserClickControl(pane.box), eventNotHandledErr);
  EXPECT_EQ(GetControl32BitValue(pane.box), 1);
  EXPECT_EQ(PfUserClickControl(pane.box), eventNotHandledErr);
  EXPECT_EQ(GetControl32BitValue(pane.box), 0);
  const std::vector<std::string> expected = {"container:click 1 value 0", "container:hit 1 value 1",
                                             "container:click 1 value 1",
                                             "container:hit 1 value 0"};
  EXPECT_EQ(pane.log, expected);
}

TEST(ToolkitClick, HandledClick_SkipsStandardHandling) {
  Pane pane;
  // Returns noErr, so the click ends at the container. It is registered for hits too, which lets
  // the single log entry prove that no hit was sent.
  Recorder taker{&pane.log, "container", noErr};
  Install(GetControlEventTarget(pane.container), taker, {kClick, kHit});
  EXPECT_EQ(PfUserClickControl(pane.box), noErr);
  EXPECT_EQ(GetControl32BitValue(pane.box), 0) << "no toggle without standard handling";
  EXPECT_EQ(pane.log, std::vector<std::string>{"container:click 1 value 0"});
}

TEST(ToolkitClick, PushButton_SendsItsCommandThenTheHit) {
  Pane pane;
  Recorder window{&pane.log, "window"};
  // Listening at the window for both kinds puts command and hit into one log and so fixes their
  // order.
  Install(GetWindowEventTarget(pane.window.get()), window, {kCommand, kHit});
  EXPECT_EQ(PfUserClickControl(pane.button), eventNotHandledErr);
  const std::vector<std::string> expected = {"window:command ok", "window:hit 3 value 0"};
  EXPECT_EQ(pane.log, expected);

  // The status of the follow-up event that a handler took comes back from the click.
  pane.log.clear();
  // The installed handler reads the recorder at each call, so the new result counts without
  // installing it again. 77 is neither noErr nor eventNotHandledErr, which shows that the status
  // is passed through unchanged.
  window.result = 77;
  EXPECT_EQ(PfUserClickControl(pane.button), 77);
}

// Each row makes the box unreachable in another way, directly or through its container. The
// refusal must come before the click event is sent: the window listens for click and hit, yet the
// log stays empty and the value stays 0.
TEST(ToolkitUserAction, UnreachableControl_IsRefusedWithoutEvents) {
  struct Row {
    const char* name;
    std::function<void(Pane&)> prepare;
    OSStatus expected;
  };
  const Row rows[] = {
      {"disabled", [](Pane& p) { DisableControl(p.box); }, errControlDisabled},
      {"hidden", [](Pane& p) { SetControlVisibility(p.box, false, false); }, errControlHidden},
      {"in a disabled container", [](Pane& p) { DisableControl(p.container); }, errControlDisabled},
      {"in a hidden container", [](Pane& p) { SetControlVisibility(p.container, false, false); },
       errControlHidden},
      {"hidden and disabled",
       [](Pane& p) {
         // Box disabled, container hidden: both reasons apply, at different levels. The expected
         // errControlHidden means that hidden wins over disabled, even when it comes from the
         // container and the disabling from the control itself.
         DisableControl(p.box);
         SetControlVisibility(p.container, false, false);
       },
       errControlHidden},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Pane pane;
    Recorder window{&pane.log, "window"};
    Install(GetWindowEventTarget(pane.window.get()), window, {kClick, kHit});
    row.prepare(pane);
    EXPECT_EQ(PfUserClickControl(pane.box), row.expected);
    EXPECT_EQ(GetControl32BitValue(pane.box), 0);
    // The popup shares the container, so a container's state refuses the choice too.
    const bool viaContainer =
        !IsControlEnabled(pane.container) || !IsControlVisible(pane.container);
    // False for the first two rows, where just the box is affected and the popup beside it could
    // still be used.
    if (viaContainer) {
      EXPECT_EQ(PfUserChoosePopupItem(pane.popup, 2), row.expected);
      // The popup starts at item 1; a refused choice of item 2 must leave it there.
      EXPECT_EQ(GetControl32BitValue(pane.popup), 1);
    }
    EXPECT_TRUE(pane.log.empty());
  }
}

TEST(ToolkitUserAction, ChoosePopupItem_SetsValueThenHitsAndRejectsOtherItems) {
  Pane pane;
  Recorder container{&pane.log, "container"};
  Install(GetControlEventTarget(pane.container), container, {kHit});
  // Items count from 1. The value is set before the hit goes out, so the container already sees 3.
  EXPECT_EQ(PfUserChoosePopupItem(pane.popup, 3), eventNotHandledErr);
  EXPECT_EQ(pane.log, std::vector<std::string>{"container:hit 2 value 3"});

  // 0 and 4 lie just outside the valid items 1 to 3.
  for (SInt32 item : {0, 4, -1}) {
    SCOPED_TRACE(item);
    EXPECT_EQ(PfUserChoosePopupItem(pane.popup, item), errItemNotFound);
  }
  EXPECT_EQ(PfUserChoosePopupItem(pane.box, 1), errItemNotFound) << "a check box has no items";
  // The refused choices neither changed the value nor sent a further hit: 3 and one log entry
  // remain from the first choice.
  EXPECT_EQ(GetControl32BitValue(pane.popup), 3);
  EXPECT_EQ(pane.log.size(), 1u);
}

TEST(ToolkitUserAction, Command_RoutesFromFocusWhenSetElseFromWindow) {
  Pane pane;
  Recorder container{&pane.log, "container"}, window{&pane.log, "window"};
  Install(GetControlEventTarget(pane.container), container, {kCommand});
  Install(GetWindowEventTarget(pane.window.get()), window, {kCommand});

  // Without a focused control the command starts at the window, so the container's handler is
  // passed by.
  EXPECT_EQ(PfUserSendCommand(pane.window.get(), kHICommandOK), eventNotHandledErr);
  EXPECT_EQ(pane.log, std::vector<std::string>{"window:command ok"});

  pane.log.clear();
  // With the focus on the popup the command starts there. The popup has no handler of its own, so
  // the container is the first to log, then the window.
  ASSERT_EQ(SetKeyboardFocus(pane.window.get(), pane.popup, 0), noErr);
  PfUserSendCommand(pane.window.get(), kHICommandOK);
  const std::vector<std::string> focused = {"container:command ok", "window:command ok"};
  EXPECT_EQ(pane.log, focused);

  pane.log.clear();
  // A null control clears the focus, and the route starts at the window again. The cancel command
  // is logged as "command other".
  SetKeyboardFocus(pane.window.get(), nullptr, 0);
  PfUserSendCommand(pane.window.get(), kHICommandCancel);
  EXPECT_EQ(pane.log, std::vector<std::string>{"window:command other"});

  WindowPtr other = NewWindow();
  // A control of another window cannot take this window's focus.
  ControlRef stranger = AddControl(other.get(), nullptr, kControlKindCheckBox, 9);
  EXPECT_EQ(SetKeyboardFocus(pane.window.get(), stranger, 0), paramErr);
}

// Covers both removals that can upset a running route: a handler that removes itself, and one
// removed before the event reaches it. The remover was installed last on the box, so it runs first
// and removes the container's handler; then the box's other handler removes itself while running.
TEST(ToolkitRouting, HandlerRemovedDuringRouting_IsSkippedSafely) {
  Pane pane;
  Recorder older{&pane.log, "older"}, self{&pane.log, "self"}, remover{&pane.log, "remover"};
  Install(GetControlEventTarget(pane.container), older, {kDraw});
  Install(GetControlEventTarget(pane.box), self, {kDraw});
  Install(GetControlEventTarget(pane.box), remover, {kDraw});
  self.action = [&self](EventHandlerCallRef, EventRef) { RemoveEventHandler(self.ref); };
  remover.action = [&older](EventHandlerCallRef, EventRef) { RemoveEventHandler(older.ref); };

  EXPECT_EQ(Draw1Control(pane.box), eventNotHandledErr);
  const std::vector<std::string> expected = {"remover:draw 1 value 0", "self:draw 1 value 0"};
  EXPECT_EQ(pane.log, expected);
  EXPECT_EQ(RemoveEventHandler(older.ref), kPfInvalidReferenceErr);

  pane.log.clear();
  // On the second draw the remover alone is left. Its action tries to remove the same handler
  // again, which is refused and has no further effect.
  Draw1Control(pane.box);
  EXPECT_EQ(pane.log, std::vector<std::string>{"remover:draw 1 value 0"});
}

TEST(ToolkitRouting, WindowDisposedDuringClick_EndsRoutingWithoutLeaks) {
  const long liveBefore = PfLiveObjectCount();
  {
    Pane pane;
    Recorder disposer{&pane.log, "disposer"}, container{&pane.log, "container"};
    Install(GetControlEventTarget(pane.container), container, {kClick, kHit});
    Install(GetControlEventTarget(pane.box), disposer, {kClick});
    // Takes the window away from the pane, since the handler disposes it; otherwise the pane's
    // destructor would dispose it a second time.
    WindowRef window = pane.window.release();
    disposer.action = [window](EventHandlerCallRef, EventRef) { DisposeWindow(window); };

    EXPECT_EQ(PfUserClickControl(pane.box), eventNotHandledErr);
    // The container's handler went with the window; no hit follows for a disposed check box.
    EXPECT_EQ(pane.log, std::vector<std::string>{"disposer:click 1 value 0"});
    // The old reference is still passed in here; for a disposed control the owner reads as null.
    EXPECT_EQ(GetControlOwner(pane.box), nullptr);
  }
  // Compared outside the block, after the pane and its recorders are gone, so whatever they held
  // has been released.
  EXPECT_EQ(PfLiveObjectCount(), liveBefore);
}

// The caller's handler passes the click on from inside itself. The nested call runs the container,
// the window, standard handling and the resulting hit to their end before it returns, so
// "caller:after next" comes last. The box's handler is registered for clicks alone, so the hit is
// first logged by the container.
TEST(ToolkitRouting, CallNextEventHandler_RunsTheRestOnceInsideTheHandler) {
  Pane pane;
  Recorder window{&pane.log, "window"}, container{&pane.log, "container"},
      caller{&pane.log, "caller", noErr};
  Install(GetWindowEventTarget(pane.window.get()), window, {kClick, kHit});
  Install(GetControlEventTarget(pane.container), container, {kClick, kHit});
  Install(GetControlEventTarget(pane.box), caller, {kClick});
  OSStatus inner = noErr;
  caller.action = [&](EventHandlerCallRef call, EventRef event) {
    inner = CallNextEventHandler(call, event);
    pane.log.push_back("caller:after next");
    // A second call finds nothing left to run: it adds no entry to the log and does not toggle the
    // box back to 0.
    EXPECT_EQ(CallNextEventHandler(call, event), eventNotHandledErr) << "the routing is over";
  };

  EXPECT_EQ(PfUserClickControl(pane.box), noErr) << "the caller's own status ends the routing";
  EXPECT_EQ(inner, eventNotHandledErr);
  EXPECT_EQ(GetControl32BitValue(pane.box), 1) << "standard handling ran within the call";
  const std::vector<std::string> expected = {"caller:click 1 value 0", "container:click 1 value 0",
                                             "window:click 1 value 0", "container:hit 1 value 1",
                                             "window:hit 1 value 1",   "caller:after next"};
  EXPECT_EQ(pane.log, expected);
  EXPECT_EQ(CallNextEventHandler(nullptr, nullptr), paramErr);
}

TEST(ToolkitEvent, Parameters_AreTypedAndCopiedWithinTheBuffer) {
  const long liveBefore = PfLiveObjectCount();
  EventRef event = nullptr;
  ASSERT_EQ(CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, 0, &event), noErr);
  const HICommand command{0, kHICommandOK, {0, 0}};
  ASSERT_EQ(
      SetEventParameter(event, kEventParamDirectObject, typeHICommand, sizeof command, &command),
      noErr);

  // A recognisable non-null value, so that a write by the refused read would show. The parameter
  // exists, but as an HICommand; asking for it under another type counts as not found.
  ControlRef sentinel = reinterpret_cast<ControlRef>(0x5A5A);
  EXPECT_EQ(GetEventParameter(event, kEventParamDirectObject, typeControlRef, nullptr,
                              sizeof sentinel, nullptr, &sentinel),
            eventParameterNotFoundErr);
  EXPECT_EQ(sentinel, reinterpret_cast<ControlRef>(0x5A5A)) << "a refused read writes nothing";
  EXPECT_EQ(GetEventParameter(event, PfFourCC("mods"), typeHICommand, nullptr, 0, nullptr, nullptr),
            eventParameterNotFoundErr);

  HICommand got{};
  EventParamType type = 0;
  UInt32 size = 0;
  EXPECT_EQ(GetEventParameter(event, kEventParamDirectObject, typeHICommand, &type, sizeof got,
                              &size, &got),
            noErr);
  EXPECT_EQ(type, typeHICommand);
  // The value was stored with sizeof command, so this also pins HICommand at 14 bytes.
  EXPECT_EQ(size, 14u);
  EXPECT_EQ(got.commandID, kHICommandOK);

  // The buffer is declared as 4 bytes although the array has 6; the 0xEE marks beyond the fourth
  // byte would reveal a copy of the full 14 bytes.
  UInt8 cut[6] = {0, 0, 0, 0, 0xEE, 0xEE};
  GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, 4, nullptr, cut);
  EXPECT_EQ(cut[4], 0xEE) << "the copy stops at the buffer size";

  // Retaining adds a reference to the same event, so the first release leaves it readable and the
  // second frees it, which the object count confirms.
  EXPECT_EQ(RetainEvent(event), event);
  ReleaseEvent(event);
  EXPECT_EQ(GetEventKind(event), kEventCommandProcess);
  ReleaseEvent(event);
  EXPECT_EQ(PfLiveObjectCount(), liveBefore);
}

// A parameter replaced by values of other sizes, short and long, reads back as the last value.
TEST(ToolkitEvent, ParameterReplacedAtOtherSizes_ReadsBackTheLastValue) {
  EventRef event = nullptr;
  ASSERT_EQ(
      CreateEvent(nullptr, kEventClassTextInput, kEventTextInputUnicodeForKeyEvent, 0, 0, &event),
      noErr);
  // Starts 1, 8, 15 and so on; as 7 is odd, the bytes repeat only after 256 positions, so a
  // shifted or wrongly sized copy does not match by chance.
  std::vector<UInt8> longest(300);
  for (size_t i = 0; i < longest.size(); ++i) longest[i] = UInt8(i * 7 + 1);
  // Grows and shrinks in turn, for example 17, 300, 3, 200, and begins and ends empty, so a length
  // or bytes kept from an earlier value would show.
  for (size_t size : {size_t(0), size_t(4), size_t(16), size_t(17), size_t(300), size_t(3),
                      size_t(200), size_t(16), size_t(0)}) {
    SCOPED_TRACE(size);
    ASSERT_EQ(SetEventParameter(event, kEventParamTextInputSendText, typeUnicodeText, UInt32(size),
                                longest.data()),
              noErr);
    // One byte larger than the value and filled with 0xEE. The last byte must survive, and the
    // reported size must be that of the value, not of the buffer. For size 0 it still gives a real
    // buffer to pass.
    std::vector<UInt8> got(size + 1, 0xEE);
    UInt32 actual = 0;
    EXPECT_EQ(GetEventParameter(event, kEventParamTextInputSendText, typeUnicodeText, nullptr,
                                UInt32(got.size()), &actual, got.data()),
              noErr);
    EXPECT_EQ(actual, size);
    EXPECT_TRUE(std::equal(longest.begin(), longest.begin() + long(size), got.begin()));
    EXPECT_EQ(got[size], 0xEE) << "nothing beyond the value is written";
  }
  ReleaseEvent(event);
}

// Handlers far beyond the few of a dialog, removed in an order unlike their installation: each
// stays a valid reference until it is removed and none is valid after.
TEST(ToolkitLifetime, ManyHandlers_StayValidUntilRemovedInAnyOrder) {
  Pane pane;
  // Taken after the pane is built, so the count covers the handlers alone.
  const long liveBefore = PfLiveObjectCount();
  constexpr int kCount = 1500;
  std::vector<Recorder> recorders;
  // Needed for correctness: the handlers hold the recorders' addresses, and a vector that grew
  // past its capacity would move them.
  recorders.reserve(kCount);
  for (int i = 0; i < kCount; ++i) {
    recorders.emplace_back(&pane.log, std::to_string(i));
    Install(GetControlEventTarget(pane.box), recorders.back(), {kDraw});
  }
  // Removes handlers 0, 3, 6 up to 1497, which leaves gaps all over the list.
  for (int i = 0; i < kCount; i += 3) ASSERT_EQ(RemoveEventHandler(recorders[i].ref), noErr);
  for (int i = 0; i < kCount; i += 3)
    EXPECT_EQ(RemoveEventHandler(recorders[i].ref), kPfInvalidReferenceErr) << i;

  Draw1Control(pane.box);
  // (kCount + 2) / 3 rounds up to the number of multiples of 3 below kCount: 1502 / 3 gives 500,
  // so 1500 - 500 = 1000 entries are expected.
  EXPECT_EQ(pane.log.size(), size_t(kCount - (kCount + 2) / 3)) << "every remaining one is called";

  // The rest go from newest to oldest, skipping the multiples of 3 that are already gone.
  for (int i = kCount - 1; i >= 0; --i) {
    if (i % 3 == 0) continue;
    EXPECT_EQ(RemoveEventHandler(recorders[i].ref), noErr) << i;
  }
  EXPECT_EQ(PfLiveObjectCount(), liveBefore);
}
