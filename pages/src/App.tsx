import { BrowserRouter, Route, Routes } from "react-router-dom";
import { GameCrashWatcher } from "./shared/crash/CrashDialog";
import { routes } from "./routes";
import { Background } from "./shared/frame/Background";
import { FadeIn } from "./shared/frame/FadeIn";
import { NotFound } from "./shared/frame/NotFound";
import { ZoomApplier } from "./shared/frame/ZoomApplier";

export function App() {
  return (
    <>
      <ZoomApplier />
      <BrowserRouter>
        <Background />
        <FadeIn>
          <Routes>
            {routes.map(({ path, Page }) => (
              <Route key={path} path={path} element={<Page />} />
            ))}
            <Route path="*" element={<NotFound />} />
          </Routes>
        </FadeIn>
        <GameCrashWatcher />
      </BrowserRouter>
    </>
  );
}
