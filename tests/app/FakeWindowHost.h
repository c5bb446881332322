/*
 * Stands in for a native window: position, visibility and title are kept as state, while requests
 * to minimise or close are counted.
 */
#pragma once

#include <string>

#include "platform/Scene.h"

namespace corvane::testkit {

// A native window that only remembers what was asked of it.
class FakeWindowHost : public WindowHost {
  public:
    FakeWindowHost(int left, int top) : left_(left), top_(top) {}

    int left() const override { return left_; }
    int top() const override { return top_; }
    void moveTo(int left, int top) override {
        left_ = left;
        top_ = top;
    }
    void show() override { visible_ = true; }
    void hide() override { visible_ = false; }
    bool isVisible() const override { return visible_; }
    void setTitle(const std::string& text) override { title = text; }
    // Leaves visible_ alone, so isVisible() still returns true after a minimise or a close.
    void minimize() override { ++minimizeCount; }
    void close() override { ++closeCount; }

    int minimizeCount = 0;
    int closeCount = 0;
    std::string title;

  private:
    int left_;
    int top_;
    // A test that needs a hidden window has to call hide() first.
    bool visible_ = true;
};

}  // namespace corvane::testkit
