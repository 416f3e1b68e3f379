#include "ExpressionMenu.h"

ExpressionMenu::ExpressionMenu()
{
    setTooltip ("Expression: where each note's pressure and slide (CC 74) go, as two extra cables.");
}

ExpressionMenu::~ExpressionMenu()
{
    if (panel != nullptr)
    {
        panel->onChange = nullptr;
        panel->onGestureStart = panel->onGestureEnd = nullptr;
    }
    if (box != nullptr)
        box->exitModalState (0);
}

void ExpressionMenu::refresh()
{
    if (! getSettings)
        return;
    const auto routes = getSettings().routes;
    const auto text = expressionchoices::describeRoutes (routes);
    if (getButtonText() != text)
        setButtonText (text);
    if (panel != nullptr)
        panel->show (routes);
}

void ExpressionMenu::openPanel()
{
    auto* parent = getTopLevelComponent();
    if (parent == nullptr || ! getSettings || (box != nullptr && box->isCurrentlyModal()))
        return;

    auto content = std::make_unique<ExpressionPanel>();
    content->onChange = [this] (expressionchoices::Route route, kelvo::ExpressionRoute to)
    {
        if (onChange && getSettings)
            onChange (expressionchoices::withRoute (getSettings(), route, to));
        refresh();
    };
    content->onGestureStart = onGestureStart;
    content->onGestureEnd = onGestureEnd;
    content->show (getSettings().routes);
    panel = content.get();
    box = &juce::CallOutBox::launchAsynchronously (std::move (content), parent->getLocalArea (this, getLocalBounds()), parent);
}
