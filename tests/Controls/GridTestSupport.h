/*
 * Lets grid behaviour be checked without a window: TestGrid replaces the core's repaint, editor
 * and change hooks with lists, a counter and a string that a test reads back. RecordingOwner
 * stores each notification first and then runs the handler registered for its code, which can
 * write an answer into the same block. BuildGrid sets the client area, adds the columns,
 * synchronises the header with them and sets the row count last.
 */
#pragma once
// A grid core with recorded window effects and an owner that records every notification and
// answers through per-code handlers.
#include "VirtualGrid/VirtualGrid.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

struct RecordedNotify {
    int code = 0;
    int idFrom = 0;
    int col = 0;
    int row = 0;
    int mask = 0;
    GridNotifyInfo copy;
};

class RecordingOwner : public IGridOwner {
public:
    void OnGridNotify(GridNotifyInfo& info) override
    {
        // The copy is taken before the handler runs, so the log holds what the grid sent and not
        // what the handler answered.
        log.push_back(RecordedNotify{info.hdr.code, info.hdr.idFrom, info.Col, info.Row, info.Mask, info});
        auto it = handlers.find(info.hdr.code);
        if (it != handlers.end())
            it->second(info);
    }

    int Count(int code) const
    {
        int n = 0;
        for (const auto& r : log)
            n += r.code == code;
        return n;
    }

    const RecordedNotify* Last(int code) const
    {
        // Searching from the back makes the newest match win. The returned pointer goes into log,
        // so a later notification can invalidate it when the vector grows.
        for (auto it = log.rbegin(); it != log.rend(); ++it)
            if (it->code == code)
                return &*it;
        return nullptr;
    }

    std::map<int, std::function<void(GridNotifyInfo&)>> handlers;
    std::vector<RecordedNotify> log;
};

class TestGrid : public CVirtualGridCtrl {
public:
    explicit TestGrid(const GridMetrics& m = GridMetrics{16, false}) : CVirtualGridCtrl(m) {}

    std::vector<GridRect> invalidated;
    int wholeInvalidations = 0;
    std::string editorText;
    // All hooks share one list, which keeps their order relative to each other; a move to column
    // 1, row 2 adds "change 1,2".
    std::vector<std::string> hooks;

    using CVirtualGridCtrl::SetEditingState;

protected:
    void InvalidateRect(const GridRect& r) override { invalidated.push_back(r); }
    void InvalidateAll() override { ++wholeInvalidations; }
    std::string ReadEditorText() override { return editorText; }
    void WriteEditorText(const std::string& t) override { editorText = t; }
    void OnCursorChange(GridCell c, int) override
    {
        hooks.push_back("change " + std::to_string(c.Col) + "," + std::to_string(c.Row));
    }
    void OnAllowEditChange() override { hooks.push_back("allowEdit"); }
    void OnColumnsChange() override { hooks.push_back("columns"); }
    void OnRowsChange() override { hooks.push_back("rows"); }
    void OnFixedChange() override { hooks.push_back("fixed"); }
};

// A grid of the given column widths over a client area, with its header synchronised.
inline void BuildGrid(CVirtualGridCtrl& grid, const std::vector<int>& widths, int rows,
                      GridRect client = GridRect{0, 0, 300, 230})
{
    grid.SetClientRect(client);
    for (size_t i = 0; i < widths.size(); ++i)
        grid.AddColumn("C" + std::to_string(i), widths[i], 0);
    grid.Header().SyncSectionsToColumns();
    grid.Rows().SetCount(rows);
}

struct FixedImages : IGridImageList {
    int count = 4;
    int width = 16;
    int GetImageCount() const override { return count; }
    int GetImageWidth() const override { return width; }
    int GetImageHeight() const override { return width; }
};
