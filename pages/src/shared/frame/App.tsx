import { BrowserRouter, Route, Routes } from "react-router-dom";
import { routes } from "../routes";
import { Background } from "./Background";
import { FadeIn } from "./FadeIn";
import { NotFound } from "./NotFound";
import { ZoomApplier } from "./ZoomApplier";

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
      </BrowserRouter>
    </>
  );
}
