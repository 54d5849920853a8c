/*
 * Ties a rebuild callback to a model through its meta-object: the parameterless signals that the
 * model's own class declares, minus a fixed list, are connected to one relay object. The relay
 * holds the callback and a flag, and turns a burst of signals into one call from a zero timer. It
 * is a child of the owner, so the connections and a pending call end with it.
 */
#include "app/editor/ModelChanges.h"

#include "app/editor/EditorModel.h"

#include <QMetaMethod>
#include <QSet>
#include <QTimer>

namespace kestrine {

namespace {

class RebuildRelay : public QObject {
    Q_OBJECT
public:
    RebuildRelay(QObject* parent, std::function<void()> rebuild)
        : QObject(parent)
        , rebuild_(std::move(rebuild))
    {
    }
    Q_INVOKABLE void queue()
    {
        if (queued_)
            return;
        queued_ = true;
        // The flag drops before the callback runs, so a signal sent during the rebuild queues
        // another one instead of being lost.
        QTimer::singleShot(0, this, [this] {
            queued_ = false;
            rebuild_();
        });
    }

private:
    std::function<void()> rebuild_;
    bool queued_ = false;
};

} // namespace

void rebuildOnModelChanges(EditorModel& model, QObject* owner, std::function<void()> rebuild)
{
    auto* relay = new RebuildRelay(owner, std::move(rebuild));
    const QMetaMethod queue = relay->metaObject()->method(relay->metaObject()->indexOfMethod("queue()"));
    static const QSet<QByteArray> followedElsewhere = {"currentTimeChanged()", "thumbnailsChanged()", "waveformChanged()",
                                                       "aimImageChanged()", "blurImageChanged()", "exportStateChanged()",
                                                       "playStateChanged()"};
    const QMetaObject* meta = model.metaObject();
    // Starting at methodOffset skips inherited methods, so QObject's own destroyed() does not set
    // off a rebuild.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod signal = meta->method(i);
        if (signal.methodType() == QMetaMethod::Signal && signal.parameterCount() == 0
            && !followedElsewhere.contains(signal.methodSignature()))
            QObject::connect(&model, signal, relay, queue);
    }
    // An export reports its progress many times a second; only a new kind of state (started,
    // done, failed, back to idle) can change what these views show.
    QObject::connect(&model, &EditorModel::exportStateChanged, relay,
                     [relay, m = &model, shown = model.exportState().value.index()]() mutable {
                         // The closure keeps shown between calls: a report with the same index
                         // ends here, a move from index 0 to 1 queues one rebuild.
                         if (const std::size_t now = m->exportState().value.index(); now != shown) {
                             shown = now;
                             relay->queue();
                         }
                     });
}

} // namespace kestrine

#include "ModelChanges.moc"
