#pragma once
// A canvas that draws for real and also notes every text draw (rectangle, colour, flags, text)
// and every fill, in order.

#include "Canvas.h"

#include <string>
#include <string_view>
#include <vector>

struct CanvasEvent {
    enum Kind { Fill, BrushClear, Text } kind;
    RECT rect{};
    TColor color = 0;  // the fill's, or the font colour set at the time of the text draw
    UINT flags = 0;
    std::string text;
};

class RecordingCanvas : public Canvas {
  public:
    using Canvas::Canvas;
    std::vector<CanvasEvent> events;

    std::vector<CanvasEvent> TextDraws() const {
        std::vector<CanvasEvent> out;
        for (const auto& e : events)
            if (e.kind == CanvasEvent::Text)
                out.push_back(e);
        return out;
    }

    void FillRect(const RECT& rect, TColor color) override {
        events.push_back({CanvasEvent::Fill, rect, color, 0, {}});
        Canvas::FillRect(rect, color);
    }
    void SetBrushClear() override {
        events.push_back({CanvasEvent::BrushClear, {}, 0, 0, {}});
        Canvas::SetBrushClear();
    }
    void SetFontColor(TColor color) override {
        fontColor_ = color;
        Canvas::SetFontColor(color);
    }
    int DrawText(std::string_view text, RECT& rect, UINT flags) override {
        events.push_back({CanvasEvent::Text, rect, fontColor_, flags, std::string(text)});
        return Canvas::DrawText(text, rect, flags);
    }

  private:
    TColor fontColor_ = -1;
};
