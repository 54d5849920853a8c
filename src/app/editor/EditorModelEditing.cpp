// The editing operations: the selection rule, the trim, cuts, speed ranges, blurs, hidden-pointer
// ranges, splits and clip parts, and the points a drag snaps to.
#include "app/editor/EditorModel.h"

#include <algorithm>
#include <cmath>

namespace kestrine {

namespace {

// Index of the first item of `list` with `id`; none when it is not there.
template <class Item>
std::optional<std::size_t> indexOf(const std::vector<Item>& list, const QUuid& id)
{
    // A linear search, so when an identifier occurs twice the earlier item wins. The index holds
    // only until the list is next changed.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].id == id)
            return i;
    return std::nullopt;
}

// Backs the selected… getters. It returns a copy, so changing the result does not touch the model;
// edits have to go through the update methods. An identifier whose item has left the list gives
// none, just as no selection does.
template <class Item>
std::optional<Item> itemWith(const std::vector<Item>& list, const std::optional<QUuid>& id)
{
    if (!id)
        return std::nullopt;
    const std::optional<std::size_t> i = indexOf(list, *id);
    return i ? std::optional<Item>(list[*i]) : std::nullopt;
}

// Index of the first item of `list` with start <= t < end.
template <class Item>
std::optional<std::size_t> indexAt(const std::vector<Item>& list, double t)
{
    // The end is exclusive, so where one item ends at 4 and the next starts at 4, a playhead at 4
    // finds the second.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].start <= t && t < list[i].end)
            return i;
    return std::nullopt;
}

// An absent value passes, which lets updateSpeed check all three of its optional arguments the
// same way.
bool finite(std::optional<double> value) { return !value || std::isfinite(*value); }

// One axis of a rectangle held to 0…1: kept exactly when it lies inside, else cut back.
void holdToUnit(double& origin, double& size)
{
    // Returning here leaves both numbers untouched; working the size out again from its edges
    // could change it by a rounding error on each edit.
    if (origin >= 0 && origin + size <= 1)
        return;
    // An origin of -0.1 with size 0.5 becomes 0 with size 0.4. A span wholly outside, such as
    // origin 1.2 with size 0.3, gives high 1 minus low 1.2, a negative size that updateBlur then
    // rejects.
    const double low = std::max(origin, 0.0);
    const double high = std::min(origin + size, 1.0);
    origin = low;
    size = high - low;
}

// Splits the item at `index` of the list at t, when t lies more than 0.2 s inside it: the item
// ends at t (first write) and a copy with a new identifier from t to the old end follows it
// (second write). False when t is too close to an edge.
template <class Item, class Setter>
bool splitItem(const std::vector<Item>& current, std::size_t index, double t, Setter write)
{
    // Copied before any write, because `current` refers to the model's own list and the old end is
    // still needed for the second half.
    const Item item = current[index];
    // Both comparisons are strict: an item from 1 to 3 can be split between 1.2 and 2.8, and an
    // item of 0.4 s or less cannot be split at all.
    if (!(item.start + 0.2 < t && t < item.end - 0.2))
        return false;
    std::vector<Item> list = current;
    list[index].end = t;
    write(std::move(list));
    // Taken from the saved item, not from the shortened one, so it keeps the old end along with
    // every other property. The first half keeps the identifier and so stays selected.
    Item after = item;
    after.id = QUuid::createUuid();
    after.start = t;
    list = current; // the list as the first write left it
    // Relies on the first write having left the shortened item at `index`.
    list.insert(list.begin() + std::ptrdiff_t(index) + 1, std::move(after));
    write(std::move(list));
    return true;
}

// The list without every item whose identifier is `id`.
template <class Item>
std::vector<Item> without(const std::vector<Item>& list, const QUuid& id)
{
    std::vector<Item> kept;
    kept.reserve(list.size());
    for (const Item& item : list)
        if (item.id != id)
            kept.push_back(item);
    return kept;
}

} // namespace

// ---- The selection rule ---------------------------------------------------------------------

// A selection set to a value clears the other five, in the order given, then shows its page;
// none clears nothing.
void EditorModel::exclusiveSelection(bool set, std::initializer_list<void (EditorModel::*)()> clearOthers,
                                     InspectorTab tab)
{
    // A selection that turns to none also leaves the inspector tab as it is. When clearing another
    // selection runs that selection's hook, the hook ends here, so hooks cannot go on clearing one
    // another.
    if (!set)
        return;
    for (const auto clear : clearOthers)
        (this->*clear)();
    setInspectorTab(tab);
}

void EditorModel::selectedCutHook()
{
    // The list must name every kind but the hook's own; with its own clear in it, the cut just
    // selected would be dropped again. A new kind of selection has to be added to each of these
    // hooks.
    exclusiveSelection(selectedCutID_.has_value(),
                       {&EditorModel::clearSelectedSpeed, &EditorModel::clearSelectedZoom, &EditorModel::clearSelectedBlur,
                        &EditorModel::clearSelectedPart, &EditorModel::clearSelectedHidden},
                       InspectorTab::edit);
}

void EditorModel::selectedSpeedHook()
{
    exclusiveSelection(selectedSpeedID_.has_value(),
                       {&EditorModel::clearSelectedCut, &EditorModel::clearSelectedZoom, &EditorModel::clearSelectedBlur,
                        &EditorModel::clearSelectedPart, &EditorModel::clearSelectedHidden},
                       InspectorTab::edit);
}

void EditorModel::selectedPartHook()
{
    exclusiveSelection(selectedPart_.has_value(),
                       {&EditorModel::clearSelectedCut, &EditorModel::clearSelectedSpeed, &EditorModel::clearSelectedZoom,
                        &EditorModel::clearSelectedBlur, &EditorModel::clearSelectedHidden},
                       InspectorTab::edit);
}

void EditorModel::selectedHiddenHook()
{
    exclusiveSelection(selectedHiddenID_.has_value(),
                       {&EditorModel::clearSelectedCut, &EditorModel::clearSelectedSpeed, &EditorModel::clearSelectedZoom,
                        &EditorModel::clearSelectedBlur, &EditorModel::clearSelectedPart},
                       InspectorTab::edit);
}

// Every write of the blur or zoom selection, none included, refreshes that pad's still.
void EditorModel::selectedBlurHook()
{
    exclusiveSelection(selectedBlurID_.has_value(),
                       {&EditorModel::clearSelectedCut, &EditorModel::clearSelectedSpeed, &EditorModel::clearSelectedZoom,
                        &EditorModel::clearSelectedPart, &EditorModel::clearSelectedHidden},
                       InspectorTab::blur);
    // Kept outside exclusiveSelection, which returns early for none and would then skip the
    // refresh.
    refreshBlurImage();
}

void EditorModel::selectedZoomHook()
{
    exclusiveSelection(selectedZoomID_.has_value(),
                       {&EditorModel::clearSelectedCut, &EditorModel::clearSelectedSpeed, &EditorModel::clearSelectedBlur,
                        &EditorModel::clearSelectedPart, &EditorModel::clearSelectedHidden},
                       InspectorTab::zoom);
    refreshAimImage();
}

bool EditorModel::hasSelection() const
{
    // Tests the stored identifiers, not the items. An identifier whose item has gone still counts
    // here, while its getter gives none.
    return selectedPart_ || selectedCutID_ || selectedSpeedID_ || selectedZoomID_ || selectedBlurID_
        || selectedHiddenID_;
}

std::optional<CutRange> EditorModel::selectedCut() const { return itemWith(cuts_, selectedCutID_); }
std::optional<SpeedRange> EditorModel::selectedSpeed() const { return itemWith(speeds_, selectedSpeedID_); }
std::optional<BlurRegion> EditorModel::selectedBlur() const { return itemWith(blurs_, selectedBlurID_); }
std::optional<ZoomSegment> EditorModel::selectedZoom() const { return itemWith(zooms_, selectedZoomID_); }

double EditorModel::selectedPartRate() const
{
    if (!selectedPart_)
        return 1;
    // A range counts only when it covers the whole part, with 0.001 s allowed at each edge for
    // rounding. For a part from 2 to 5, a range from 2.0005 to 5 gives its rate, while one from 3
    // to 5 leaves the answer at 1.
    for (const SpeedRange& s : speeds_)
        if (s.start <= selectedPart_->lower + 0.001 && s.end >= selectedPart_->upper - 0.001)
            return s.rate;
    return 1;
}

std::vector<double> EditorModel::snapPoints(const std::optional<QUuid>& excluding) const
{
    std::vector<double> points;
    // Room for the playhead, the two trim edges, the splits and two edges for each item. The
    // points come out in no time order and may repeat, so a caller must not rely on sorting.
    points.reserve(3 + splits_.size()
                   + 2 * (cuts_.size() + speeds_.size() + zooms_.size() + blurs_.size() + hiddenCursor_.size()));
    points.push_back(currentTime_);
    points.push_back(trimStart_);
    points.push_back(trimEnd_);
    points.insert(points.end(), splits_.begin(), splits_.end());
    // `excluding` names the item being dragged, so that it does not snap to its own edges. When it
    // is none it equals no identifier, and every item contributes.
    const auto edges = [&](const auto& list) {
        for (const auto& item : list)
            if (item.id != excluding) {
                points.push_back(item.start);
                points.push_back(item.end);
            }
    };
    edges(cuts_);
    edges(speeds_);
    edges(zooms_);
    edges(blurs_);
    edges(hiddenCursor_);
    return points;
}

// ---- Trim and clip parts --------------------------------------------------------------------

void EditorModel::resetTrim()
{
    setTrimStart(0);
    setTrimEnd(duration_);
}

void EditorModel::selectPart(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    // With no splits the clip is undivided: an earlier part selection is dropped, and
    // deleteSelected has no part to turn into a cut.
    if (splits_.empty()) {
        setSelectedPart(std::nullopt);
        return;
    }
    setSelectedPart(ClipParts::part(seconds, splits_, cuts_, trimStart_, trimEnd_));
}

void EditorModel::setPartSpeed(double rate)
{
    if (!selectedPart_ || !std::isfinite(rate))
        return;
    setSpeeds(ClipParts::speeds(speeds_, *selectedPart_, rate));
}

// ---- Adding items ---------------------------------------------------------------------------

double EditorModel::newItemStart() const { return std::min(currentTime_, std::max(duration_ - 0.5, 0.0)); }

void EditorModel::addCut()
{
    // A playhead already inside a cut selects that cut instead of laying a second one over it.
    if (const std::optional<std::size_t> at = indexAt(cuts_, currentTime_)) {
        setSelectedCutID(cuts_[*at].id);
        return;
    }
    // newItemStart keeps the start at least 0.5 s before the end of the movie, so the item has
    // some length. In a 10 s movie with the playhead at 9.9 the cut runs from 9.5 to 10; a movie
    // shorter than 0.5 s is covered from 0 to its end.
    const double start = newItemStart();
    const CutRange cut{QUuid::createUuid(), start, std::min(start + 2, duration_)};
    std::vector<CutRange> list = cuts_;
    list.push_back(cut);
    setCuts(std::move(list));
    // Selected after the list is stored, so that selectedCut() can already find the item.
    setSelectedCutID(cut.id);
}

void EditorModel::addSpeed()
{
    if (const std::optional<std::size_t> at = indexAt(speeds_, currentTime_)) {
        setSelectedSpeedID(speeds_[*at].id);
        return;
    }
    const double start = newItemStart();
    // Up to 3 s at double rate, shortened where the movie ends sooner.
    const SpeedRange range{QUuid::createUuid(), start, std::min(start + 3, duration_), 2};
    std::vector<SpeedRange> list = speeds_;
    list.push_back(range);
    setSpeeds(std::move(list));
    setSelectedSpeedID(range.id);
}

void EditorModel::addBlur()
{
    // Unlike cuts and speed ranges, a blur under the playhead is not looked up first, since
    // several blurs may cover the same moment. The rectangle is in fractions of the picture, from
    // 0 to 1.
    const double start = newItemStart();
    const BlurRegion region{QUuid::createUuid(), start, std::min(start + 5, duration_), QRectF(0.35, 0.42, 0.3, 0.12),
                            BlurRegion::Style::blur, std::nullopt};
    std::vector<BlurRegion> list = blurs_;
    list.push_back(region);
    setBlurs(std::move(list));
    setSelectedBlurID(region.id);
}

void EditorModel::hideCursorHere()
{
    if (!drawsCursor())
        return;
    if (const std::optional<std::size_t> at = indexAt(hiddenCursor_, currentTime_)) {
        setSelectedHiddenID(hiddenCursor_[*at].id);
        return;
    }
    const double start = newItemStart();
    const TimeRange range{QUuid::createUuid(), start, std::min(start + 3, duration_)};
    std::vector<TimeRange> list = hiddenCursor_;
    list.push_back(range);
    setHiddenCursor(std::move(list));
    setSelectedHiddenID(range.id);
}

// ---- Reshaping items ------------------------------------------------------------------------

namespace {

// The shared rule of cuts and hidden-pointer ranges: the start held to the movie, then the end
// at least `shortest` after the stored start; one write each.
template <class Item, class Setter>
void moveRange(const std::vector<Item>& list, const QUuid& id, double start, double end, double duration,
               double shortest, Setter write)
{
    // NaN would slip through the min and max below and end up in the list, so the whole change is
    // dropped.
    if (!std::isfinite(start) || !std::isfinite(end))
        return;
    const std::optional<std::size_t> i = indexOf(list, id);
    if (!i)
        return;
    std::vector<Item> changed = list;
    // The outer max wins, so a movie shorter than `shortest` gives 0 and never a negative start.
    // With a duration of 10 and a shortest length of 0.5, a start of 9.8 becomes 9.5.
    changed[*i].start = std::max(0.0, std::min(duration - shortest, start));
    write(changed);
    // This works because `list` refers to the model's member and not to a copy; a caller passing a
    // temporary list would lose the new start here.
    changed = list; // as the first write left it
    // The minimum length takes precedence over the requested end: with a start of 4, an end of 2
    // and a shortest length of 0.5, the end becomes 4.5.
    changed[*i].end = std::max(changed[*i].start + shortest, std::min(duration, end));
    write(std::move(changed));
}

} // namespace

void EditorModel::updateCut(const QUuid& id, double start, double end)
{
    moveRange(cuts_, id, start, end, duration_, shortestCut, [this](std::vector<CutRange> v) { setCuts(std::move(v)); });
}

void EditorModel::updateHidden(const QUuid& id, double start, double end)
{
    moveRange(hiddenCursor_, id, start, end, duration_, shortestCut,
              [this](std::vector<TimeRange> v) { setHiddenCursor(std::move(v)); });
}

void EditorModel::updateSpeed(const QUuid& id, std::optional<double> start, std::optional<double> end,
                              std::optional<double> rate)
{
    // A rate that is no number would make every later save of the edits fail.
    if (!finite(start) || !finite(end) || !finite(rate))
        return;
    const std::optional<std::size_t> i = indexOf(speeds_, id);
    if (!i)
        return;
    // Each given value is stored by its own write and the list is read afresh each time; a value
    // that is absent leaves its field alone.
    if (start) {
        std::vector<SpeedRange> list = speeds_;
        list[*i].start = std::max(0.0, std::min(duration_ - shortestSpeed, *start));
        setSpeeds(std::move(list));
    }
    if (end) {
        std::vector<SpeedRange> list = speeds_;
        // When both edges are given, the start used here is the one just stored.
        list[*i].end = std::max(list[*i].start + shortestSpeed, std::min(duration_, *end));
        setSpeeds(std::move(list));
    }
    if (rate) {
        std::vector<SpeedRange> list = speeds_;
        list[*i].rate = *rate;
        setSpeeds(std::move(list));
    }
}

void EditorModel::updateBlur(const QUuid& id, const std::function<void(BlurRegion&)>& change)
{
    const std::optional<std::size_t> i = indexOf(blurs_, id);
    if (!i)
        return;
    // The callback edits a copy, so a rejected change leaves the stored blur untouched. The
    // callback must not add or remove blurs, because the index found above is used again at the
    // end.
    BlurRegion copy = blurs_[*i];
    change(copy);
    // A rectangle drawn backwards gets positive sizes over the same area: x 0.5 with width -0.2
    // becomes x 0.3 with width 0.2.
    QRectF r = copy.rect.normalized();
    if (!std::isfinite(copy.start) || !std::isfinite(copy.end) || !std::isfinite(r.x()) || !std::isfinite(r.y())
        || !std::isfinite(r.width()) || !std::isfinite(r.height()))
        return;
    copy.start = std::max(0.0, std::min(duration_ - shortestCut, copy.start));
    copy.end = std::max(copy.start + shortestCut, std::min(duration_, copy.end));
    double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    holdToUnit(x, w);
    holdToUnit(y, h);
    // Also catches the negative sizes holdToUnit gives for a rectangle outside the picture. The
    // whole change is then dropped, times included.
    if (!(w >= 0.01) || !(h >= 0.01))
        return; // outside the picture, or too thin to see
    copy.rect = QRectF(x, y, w, h);
    std::vector<BlurRegion> list = blurs_;
    list[*i] = std::move(copy);
    setBlurs(std::move(list));
}

// ---- Split and delete -----------------------------------------------------------------------

void EditorModel::split()
{
    const double t = currentTime_;
    // The selected item has first claim on the split. If the playhead is outside it or within 0.2
    // s of its edge, control falls through to splitting the clip: with a speed range from 2 to 6
    // and the playhead at 2.1, the range stays whole. A selected cut or part is not tried here and
    // goes straight to the clip split.
    if (selectedSpeedID_)
        if (const std::optional<std::size_t> i = indexOf(speeds_, *selectedSpeedID_))
            if (splitItem(speeds_, *i, t, [this](std::vector<SpeedRange> v) { setSpeeds(std::move(v)); }))
                return;
    if (selectedZoomID_)
        if (const std::optional<std::size_t> i = indexOf(zooms_, *selectedZoomID_))
            if (splitItem(zooms_, *i, t, [this](std::vector<ZoomSegment> v) { setZooms(std::move(v)); }))
                return;
    if (selectedBlurID_)
        if (const std::optional<std::size_t> i = indexOf(blurs_, *selectedBlurID_))
            if (splitItem(blurs_, *i, t, [this](std::vector<BlurRegion> v) { setBlurs(std::move(v)); }))
                return;
    if (selectedHiddenID_)
        if (const std::optional<std::size_t> i = indexOf(hiddenCursor_, *selectedHiddenID_))
            if (splitItem(hiddenCursor_, *i, t, [this](std::vector<TimeRange> v) { setHiddenCursor(std::move(v)); }))
                return;

    // A split of the clip, inside the trim, outside the cuts and apart from the other splits.
    if (!(trimStart_ + 0.05 < t && t < trimEnd_ - 0.05) || indexAt(cuts_, t))
        return;
    // With a split at 4, a playhead at 4.03 adds nothing while one at 4.06 does, so no sliver of a
    // part arises.
    if (std::any_of(splits_.begin(), splits_.end(), [t](double s) { return std::abs(s - t) < 0.05; }))
        return;
    std::vector<double> list = splits_;
    list.push_back(t);
    // Two writes: after the first the new split stands last, and only after the second are the
    // splits in time order.
    setSplits(list);
    std::sort(list.begin(), list.end());
    setSplits(std::move(list));
}

void EditorModel::deleteSelected()
{
    if (selectedPart_) {
        // Copied, since the part is still needed after setCuts has run.
        const ClosedRange part = *selectedPart_;
        setCuts(ClipParts::cuts(cuts_, part));
        std::vector<double> kept;
        // Splits inside the part and on its two edges go, as the new cut now marks that stretch.
        // For a part from 2 to 5, splits at 2 and 5 are dropped and one at 7 stays.
        for (const double s : splits_)
            if (!(part.lower - 0.001 <= s && s <= part.upper + 0.001))
                kept.push_back(s);
        setSplits(std::move(kept));
        setSelectedPart(std::nullopt);
    }
    // For the other kinds the item leaves its list first and the selection is emptied after,
    // because the identifier is needed to find the item.
    if (selectedHiddenID_) {
        setHiddenCursor(without(hiddenCursor_, *selectedHiddenID_));
        setSelectedHiddenID(std::nullopt);
    }
    if (selectedBlurID_) {
        setBlurs(without(blurs_, *selectedBlurID_));
        setSelectedBlurID(std::nullopt);
    }
    if (selectedCutID_) {
        setCuts(without(cuts_, *selectedCutID_));
        setSelectedCutID(std::nullopt);
    }
    if (selectedSpeedID_) {
        setSpeeds(without(speeds_, *selectedSpeedID_));
        setSelectedSpeedID(std::nullopt);
    }
    deleteSelectedZoom();
}

// ---- Zooms ----------------------------------------------------------------------------------

void EditorModel::addZoom()
{
    const double t = currentTime_;
    if (const std::optional<std::size_t> at = indexAt(zooms_, t)) {
        setSelectedZoomID(zooms_[*at].id);
        return;
    }
    const double start = newItemStart();
    // Finds the nearest zoom starting after the new one, without assuming the list is sorted. With
    // the playhead at 4 and zooms at 9 and 5, the bound goes to 9 and then 5, so the new zoom runs
    // from 4 to 5 instead of to 7.
    double bound = duration_;
    bool found = false;
    for (const ZoomSegment& z : zooms_)
        if (z.start > start && (!found || z.start < bound)) {
            bound = z.start;
            found = true;
        }
    const double end = std::min({bound, start + 3, duration_});
    // The zoom looks where the pointer was just after it begins.
    std::optional<QPointF> center;
    if (studio_)
        center = studio_->timeline().cursor(start + 0.3, 0.25);
    // Without a studio, or when no pointer position is found, the zoom looks at the middle of the
    // picture.
    const ZoomSegment zoom{QUuid::createUuid(), start, end, 2, center.value_or(QPointF(0.5, 0.5))};
    std::vector<ZoomSegment> list = zooms_;
    list.push_back(zoom);
    setZooms(list);
    // The sort is stable, so zooms with the same start keep their order.
    std::stable_sort(list.begin(), list.end(), [](const ZoomSegment& a, const ZoomSegment& b) { return a.start < b.start; });
    setZooms(std::move(list));
    // Comes after the last write, because select reads the zoom back from the list to know where
    // to seek.
    select(zoom.id);
}

void EditorModel::select(const QUuid& zoom)
{
    setSelectedZoomID(zoom);
    // Moves the playhead into the zoom, to its middle or 0.55 s in, whichever comes first: a zoom
    // from 4 to 7 seeks to 4.55, one from 4 to 4.6 to 4.3. An identifier that is not in the list
    // becomes the selection but causes no seek.
    if (const std::optional<ZoomSegment> z = selectedZoom())
        seek(z->start + std::min((z->end - z->start) * 0.5, 0.55));
}

void EditorModel::updateZoom(const QUuid& id, const std::function<void(ZoomSegment&)>& change)
{
    const std::optional<std::size_t> i = indexOf(zooms_, id);
    if (!i)
        return;
    ZoomSegment copy = zooms_[*i];
    // Works on a copy, as in updateBlur, and likewise must not add or remove zooms.
    change(copy);
    if (!std::isfinite(copy.start) || !std::isfinite(copy.end) || !std::isfinite(copy.level)
        || (copy.center && (!std::isfinite(copy.center->x()) || !std::isfinite(copy.center->y()))))
        return;
    // Zooms share the shortest length of speed ranges. The start is settled first, as the end is
    // measured from it.
    copy.start = std::max(0.0, std::min(duration_ - shortestSpeed, copy.start));
    copy.end = std::max(copy.start + shortestSpeed, std::min(duration_, copy.end));
    // Out-of-range levels are pulled to the nearest limit and not refused: 6 becomes 4, and 1
    // becomes 1.1.
    copy.level = std::max(1.1, std::min(4.0, copy.level));
    std::vector<ZoomSegment> list = zooms_;
    list[*i] = std::move(copy);
    setZooms(std::move(list));
}

void EditorModel::deleteSelectedZoom()
{
    // deleteSelected calls this whatever is selected, so having no zoom selected must do nothing.
    if (!selectedZoomID_)
        return;
    setZooms(without(zooms_, *selectedZoomID_));
    setSelectedZoomID(std::nullopt);
}

bool EditorModel::zoomsEdited() const
{
    // Without a studio there are no derived zooms to compare with, so the zooms count as unedited.
    if (!studio_)
        return false;
    return !sameZooms(studio_->timeline().derivedZooms(), zooms_);
}

} // namespace kestrine
