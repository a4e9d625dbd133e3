#include "WorldRun.h"

#include <QBuffer>

namespace {
const PanelSize kPanel;
}

WorldRun::WorldRun(const ParameterValues &parameters, uint64_t seed)
    : m_seed(seed)
    , m_parameters(parameters)
    , m_random([this] { return m_seed + ++m_reseeds; })
    , m_layers(QSize(kPanel.width, kPanel.height))
    , m_world(kPanel, m_parameters, m_layers, m_chart, m_random)
{
    m_random.seed(seed);
}

Outcome WorldRun::run(int32_t steps, bool isLastStepShown, const StepObserver &afterStep)
{
    Outcome observed = Outcome::ok();
    for (int32_t step = 0; step < steps && observed.isOk(); ++step) {
        const int64_t stepCount = m_world.StepCount;
        const bool shown = isLastStepShown && step + 1 == steps;
        if (const Outcome stepped =
                m_world.DoStep(shown ? StepPicture::Shown : StepPicture::Hidden);
            !stepped.isOk())
            return stepped;
        if (afterStep)
            observed = afterStep(stepCount, m_world.lastMarkedCellCount());
    }
    return observed;
}

// Encoded in memory first, so that a failed write is reported with the system's reason like any
// other; saving straight into a file would only say that it failed.
Result<std::string> encodePng(const QImage &picture)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG"))
        return Result<std::string>::failure("cannot encode the picture as PNG");
    return std::string(png.constData(), size_t(png.size()));
}
