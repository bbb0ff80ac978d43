import { useEffect, useState } from "react";
import { useNavigate } from "react-router-dom";
import { getDefaultInstallPath } from "../../shared/api/api";
import { storeConfig } from "../../shared/config/config";
import { InstallStep } from "./InstallStep";
import { TermsStep } from "./TermsStep";
import { initialSettings } from "./terms";
import "./setup.css";

export function SetupPage() {
  const navigate = useNavigate();
  const [step, setStep] = useState<1 | 2>(1);
  const [agreed, setAgreed] = useState(false);
  const [installPath, setInstallPath] = useState("");
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    let live = true;
    getDefaultInstallPath()
      .then((path) => live && setInstallPath(path))
      .catch((e) => console.error("Failed to get default install path:", e));
    return () => {
      live = false;
    };
  }, []);

  async function finish() {
    setSaving(true);
    try {
      await storeConfig(initialSettings(installPath));
      navigate("/");
    } catch (e) {
      console.error("Failed to save config:", e);
      window.alert("設定の保存に失敗しました。");
    } finally {
      setSaving(false);
    }
  }

  return (
    <div className="setup-page">
      <header className="setup-header">
        <img src="/molvarin_logo.png" alt="molvarin！" className="setup-logo" />
        <h1 className="setup-title">Launcher</h1>
        <p className="setup-subtitle">初回セットアップウィザード</p>
      </header>
      <main className="setup-main">
        <section className="setup-card">
          {step === 1 ? (
            <TermsStep agreed={agreed} onAgreedChange={setAgreed} onNext={() => setStep(2)} />
          ) : (
            <InstallStep
              installPath={installPath}
              saving={saving}
              onInstallPathChange={setInstallPath}
              onBack={() => setStep(1)}
              onFinish={finish}
            />
          )}
        </section>
      </main>
    </div>
  );
}
