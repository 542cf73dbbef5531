#pragma once

#include <memory>

#include <gtest/gtest.h>

#include <QImage>

#include "framework/drawing/drawing_context.h"
#include "framework/drawing/drawing_state.h"
#include "tests/framework/qt_test_application.h"

namespace pelrano::test {

// A white image with a drawing context on it, prepared for drawing and made current; the
// program-wide drawing state is fresh for every test.
class DrawingFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        m_image = QImage(96, 96, QImage::Format_ARGB32_Premultiplied);
        m_image.fill(Qt::white);
        drawingState() = DrawingState{};
        m_dc = std::make_unique<DrawingContext>(m_image);
        initDrawingDC(*m_dc);
    }

    void TearDown() override
    {
        resetDrawingDC(*m_dc);
        drawingState() = DrawingState{};
        m_dc.reset();
    }

    bool isWhite(int x, int y) const { return m_image.pixel(x, y) == 0xFFFFFFFFu; }
    bool isBlack(int x, int y) const { return m_image.pixel(x, y) == 0xFF000000u; }

    // The smallest rectangle holding every pixel that is not white (empty when none).
    Rect inkBounds() const
    {
        QRect box;
        for (int y = 0; y < m_image.height(); ++y)
            for (int x = 0; x < m_image.width(); ++x)
                if (!isWhite(x, y))
                    box |= QRect(x, y, 1, 1);
        return box.isNull() ? Rect{} : Rect::fromQRect(box);
    }

    int inkCount() const
    {
        int count = 0;
        for (int y = 0; y < m_image.height(); ++y)
            for (int x = 0; x < m_image.width(); ++x)
                count += isWhite(x, y) ? 0 : 1;
        return count;
    }

    QImage m_image;
    std::unique_ptr<DrawingContext> m_dc;
};

} // namespace pelrano::test
