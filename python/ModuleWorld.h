#pragma once

#include "BatchOptions.h"
#include "Result.h"
#include "TAgent.h"
#include "WorldRun.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One world of the Python module: a batch runner's world (WorldRun), set up and stepped exactly
// as trelvane-batch does it, with what Python asks of it between steps. Knows nothing of Python,
// so that the binding code only converts; all that touches the picture layers' pixels or the
// saved-world file is here too, in ModuleWorld.cpp.
class ModuleWorld {
public:
    // A new setup from the batch runner's options, checked by its parser: only the seed and the
    // parameter options are meant. A failure is the parser's message, which starts with the option.
    // A world whose pictures are NeverSeen steps as trelvane-batch does when it writes neither a
    // picture nor a saved world: without the drawing bookkeeping, and so it is never drawn or
    // saved. With an arena file the world is built on its layout, as trelvane-batch --arena
    // builds it; a file that cannot be read or is refused fails with the reader's message.
    static Result<std::unique_ptr<ModuleWorld>> create(const std::vector<std::string> &arguments,
        Pictures pictures = Pictures::MayBeSeen,
        const std::optional<std::string> &arenaPath = std::nullopt);
    // A world that goes on from a saved one: its bytes, or the file that holds them.
    static Result<std::unique_ptr<ModuleWorld>> fromSaved(std::string_view bytes);
    static Result<std::unique_ptr<ModuleWorld>> fromFile(
        const std::string &path, Pictures pictures = Pictures::MayBeSeen);

    // Called after every step with the step's number and count; see WorldRun::StepObserver.
    using StepObserver = WorldRun::StepObserver;
    using Deadline = std::chrono::steady_clock::time_point;
    // Runs the steps, or fewer once the deadline has passed: the step begun after it is the last.
    // Returns the number of steps run, or the failure that stopped them.
    // An observer may end the call after its step with stopAfterThisStep; mayStop says one might,
    // and then the agents are kept for the picture before every step, since any may be the last.
    Result<int64_t> step(
        int64_t steps, Deadline deadline, const StepObserver &afterStep = {}, bool mayStop = false);
    // Refuses, before the first of them, steps that would take the world past the most steps a
    // world runs, as the batch runner does: a call that ran some and then failed would leave the
    // world at the limit, where it could no longer be saved and loaded to go on. Once this
    // allowed them, the world's step count plus steps cannot overflow.
    Outcome checkStepsAllowed(int64_t steps) const;
    // checkStepsAllowed's refusal, for a number of steps written out (it may be beyond int64_t).
    static std::string tooManySteps(const std::string &steps, int64_t stepCount);
    void stopAfterThisStep() { m_isStopAsked = true; }

    // Sets a step parameter from its batch option ("--angle") and text ("90"), checked by the
    // batch runner's parser. A flag's text is "true" or "false".
    Outcome setParameter(const std::string &option, const std::string &text);
    const ParameterValues &parameters() const { return m_run->parameters().values; }

    // Whether the world may be drawn and saved: false for a world made without pictures.
    bool hasPictures() const { return m_run->world().arePicturesSeen(); }

    // The mouse's left-button painting (255) or right-button wiping (1) of one cell, which must
    // be on the grid.
    void paint(int32_t column, int32_t row, bool isWipe);
    // The pixels of the picture that a step shown last would leave, row by row, RGB triples:
    // 404 x 404 for the default world, the arena's columns and rows times the cell size for an
    // arena. These four need hasPictures().
    std::vector<uint8_t> pictureRgb(int32_t &width, int32_t &height);
    Result<std::string> picturePng();
    // The saved world's bytes, as trelvane-batch --save writes them.
    std::string savedBytes();
    Outcome save(const std::string &path);

    World &world() { return m_run->world(); }
    const World &world() const { return m_run->world(); }
    std::optional<uint64_t> seed() const { return m_run->seed(); }
    // The steps run since the setup, readable from any thread while another one steps.
    int64_t stepCount() const { return m_stepCount.load(std::memory_order_relaxed); }

    // A world is stepped by one thread at a time, and nothing else touches it meanwhile; these
    // mark the time that a thread has it. tryTake is false when another thread has it.
    bool tryTake() { return !m_isTaken.exchange(true); }
    void release() { m_isTaken.store(false); }

private:
    explicit ModuleWorld(std::unique_ptr<WorldRun> run);
    // Makes the layers what a shown last step would have left.
    void drawPicture();

    std::unique_ptr<WorldRun> m_run;
    std::atomic<int64_t> m_stepCount { 0 };
    std::atomic<bool> m_isTaken { false };
    // The steps are run with hidden pictures. Before the last step of each call, the agents' drawn
    // fields (the pixel position, radius and heading: what TAgent::Draw reads) are kept here, so
    // that a picture asked for later can show them where that step would have drawn them, at the
    // cost of four numbers an agent instead of a drawing every call.
    std::vector<TAgent> m_agentsAsDrawn;
    bool m_isAgentLayerBehind = false;
    bool m_isStopAsked = false;
};
