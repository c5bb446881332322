#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"

namespace corvane {

enum class ControlKind { Image, Label, Bar, Browser };
enum class MouseButton { Left, Right, Middle };

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
    bool contains(double px, double py) const {
        return px >= x && py >= y && px < x + w && py < y + h;
    }
};

struct LabelStyle {
    std::uint32_t rgb = 0xFFFFFF;
    std::string fontFamily;  // empty: the toolkit's default
    // In pixels of the window (the skin's sizes are pixel sizes, so text fits its label
    // whatever the screen's dots per inch); 0: the toolkit's default.
    double pixelSize = 0;
    bool centered = false;
    bool bold = false;
    bool wordWrap = false;
    // One line, shortened in its middle with an ellipsis when wider than the label (a path
    // keeps its start and its last folder).
    bool elided = false;
};

// One control of a skinned window: an image, a label, a rounded bar filled with a tiled
// texture, or the area of an embedded browser.
class Control {
  public:
    Control(std::string name, ControlKind kind, Rect rect)
        : name(std::move(name)), kind(kind), rect(rect) {}

    const std::string name;
    const ControlKind kind;
    Rect rect;
    bool visible = true;
    double opacity = 1.0;
    std::string picture;      // resource name of the image or the bar's texture; empty: none
    std::string text;         // labels
    LabelStyle style;         // labels
    double cornerRadius = 0;  // bars

    // Browsers: the address last loaded and how many loads were asked for, so that a reload
    // of the same address is seen too.
    std::string url;
    int loadCount = 0;
    void load(const std::string& address) {
        url = address;
        ++loadCount;
    }

    std::function<void(MouseButton, double x, double y)> onMouseDown;
    std::function<void(MouseButton, double x, double y)> onMouseUp;
    std::function<void(double x, double y)> onMouseMove;
    std::function<void()> onEnter;
    std::function<void()> onLeave;
    std::function<void()> onClick;

    // For screen readers: what the control is called now. Unset keeps it out of the window's
    // accessible tree.
    std::function<std::string()> accessibleName;
};

// The keys a skinned window answers: Tab and Shift+Tab move the focus, Return and Space
// press and release the focused control, Escape leaves the window.
enum class SceneKey { Next, Previous, Activate, Escape };

// How a fade started on a control whose fade still runs begins: from the opacity reached so
// far, or from the running fade's target, set at once.
enum class FadeRestart { FromCurrent, FromRunningTarget };

// The controls of one window in drawing order (later above earlier), mouse routing and fades.
// Mouse routing: the topmost visible control under the pointer receives an event, whatever
// its opacity; labels receive none. No control keeps the mouse after a press. A click is a
// left press and release on the same control, not part of a double click, delivered just
// before that control's up handler.
class Scene {
  public:
    explicit Scene(Clock& clock) : clock_(clock) {}
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Appends a control above the ones added before. Names are unique.
    Control& add(const std::string& name, ControlKind kind, Rect rect);
    // Throws std::out_of_range for an unknown name.
    Control& operator[](const std::string& name);
    const std::vector<std::unique_ptr<Control>>& controls() const { return controls_; }

    // The control that would receive a mouse event at the point, or nullptr.
    Control* controlAt(double x, double y) const;
    // The control the pointer is over, as last seen by mouse moves.
    Control* hovered() const { return hovered_; }

    // Window coordinates; `doubleClick` marks the second press of a double click.
    void mouseDown(MouseButton button, double x, double y, bool doubleClick = false);
    void mouseMove(double x, double y);
    void mouseUp(MouseButton button, double x, double y);
    // The pointer left the window.
    void mouseLeftWindow();

    // Keyboard. The focus moves over `order` (the window's controls in reading order), skipping
    // hidden ones, and wraps around; nothing has it until the first Tab. Activation goes through
    // the control's own mouse handlers, a left press on the key's press and the click and the
    // release on its release, so a key shows the same fades and runs the same command as a
    // mouse click.
    void setFocusOrder(std::vector<Control*> order);
    const std::vector<Control*>& focusOrder() const { return focusOrder_; }
    // The focused control while it is shown, or nullptr.
    Control* focused() const;
    void keyDown(SceneKey key);
    void keyUp(SceneKey key);
    // Called on Escape.
    std::function<void()> onEscape;

    // Fades the control's opacity linearly to the target over the duration, on the clock.
    void fadeOpacity(Control& control, double target, double seconds, FadeRestart restart);
    bool fading() const { return !fades_.empty(); }
    bool fading(const Control& control) const { return fades_.count(&control) != 0; }
    // Advances every fade to the clock's present time; a finished fade sets its target.
    void tick();

    Clock& clock() const { return clock_; }

    // Called on every release after the control under the pointer has had it, also when no
    // control is there (the pointer outside the window): what lasts from a press to the release
    // ends here wherever the release happens.
    std::function<void(MouseButton)> onAnyMouseUp;

    // Called after anything visible changed through the scene (a fade step, routing that ran
    // handlers); the front end repaints. Handlers that change controls directly call
    // changed() themselves when they run outside the scene's own events.
    std::function<void()> onChanged;
    void changed() const {
        if (onChanged)
            onChanged();
    }

  private:
    struct Fade {
        double from, to, start, seconds;
    };
    void setHovered(Control* control);

    Clock& clock_;
    std::vector<std::unique_ptr<Control>> controls_;
    std::map<std::string, Control*> byName_;
    std::map<const Control*, Fade> fades_;
    Control* hovered_ = nullptr;
    Control* pressedLeft_ = nullptr;  // where the left button went down, for clicks

    void moveFocus(int step);
    std::vector<Control*> focusOrder_;
    Control* focused_ = nullptr;
    Control* pressedByKey_ = nullptr;  // where Return or Space went down
};

// What a skinned window's logic needs of the native window around its scene.
class WindowHost {
  public:
    virtual ~WindowHost() = default;
    virtual int left() const = 0;
    virtual int top() const = 0;
    virtual void moveTo(int left, int top) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual bool isVisible() const = 0;
    // The title the desktop shows for the window (task bar, window list).
    virtual void setTitle(const std::string& title) = 0;
    // The system's minimise command.
    virtual void minimize() = 0;
    // Closing the main window ends the program.
    virtual void close() = 0;
};

}  // namespace corvane
