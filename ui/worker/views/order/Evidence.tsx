import { useEffect, useRef } from "react";
import { Button, Icon } from "../../../foundation/components";
import {
  ACCEPT, CHOICE_UNREADABLE, combine, FILE_UNREADABLE, isVideo, MAX_FILES, PICKER_HINT, readEvidence, roomFor, SINGLE_HINT, type EvidenceFile,
} from "./evidence";

/** One optional evidence file (progress): a later choice replaces the earlier. */
export function SingleEvidence({ label, value, error, onChange, onError }: {
  label: string; value: EvidenceFile | null; error?: string; onChange: (file: EvidenceFile | null) => void; onError: (message: string) => void;
}) {
  return (
    <div className="ui-field">
      <span className="ui-field__label" id="single-evidence-label">{label}</span>
      <label className="orvex-upload">
        <input
          type="file"
          accept={ACCEPT}
          className="ui-visually-hidden"
          aria-labelledby="single-evidence-label"
          aria-describedby="single-evidence-hint"
          onChange={(event) => {
            const file = event.target.files?.[0];
            event.target.value = "";
            if (!file) return;
            readEvidence(file).then((read) => {
              // This field shows the name only; no preview is kept.
              if (read.preview) URL.revokeObjectURL(read.preview);
              onChange({ name: read.name, data: read.data });
            }, (failure: unknown) => {
              onChange(null);
              onError(failure instanceof Error && failure.message ? failure.message : FILE_UNREADABLE);
            });
          }}
        />
        <Icon name="upload" size={16} />
        <span>{value ? value.name : "选择图片或短视频"}</span>
      </label>
      <small id="single-evidence-hint" className="ui-field__help">{SINGLE_HINT}</small>
      {error ? <small className="ui-field__error" role="alert">{error}</small> : null}
    </div>
  );
}

/** One to three evidence files, read one by one; a failed choice keeps what was held. */
export function EvidencePicker({ label, files, error, reading, onFiles, onError, onReading }: {
  label: string; files: EvidenceFile[]; error?: string; reading: boolean;
  onFiles: (files: EvidenceFile[]) => void; onError: (message: string) => void; onReading: (reading: boolean) => void;
}) {
  const busy = useRef(false);
  // Video previews are revoked when their file leaves the list or the dialog closes.
  const shown = useRef(new Set<string>());
  useEffect(() => {
    for (const url of shown.current) if (!files.some((file) => file.preview === url)) { URL.revokeObjectURL(url); shown.current.delete(url); }
    for (const file of files) if (file.preview) shown.current.add(file.preview);
  }, [files]);
  useEffect(() => () => { for (const url of shown.current) URL.revokeObjectURL(url); }, []);
  const choose = async (chosen: File[]) => {
    if (busy.current || chosen.length === 0) return;
    const full = roomFor(files, chosen.length);
    if (full) {
      onError(full);
      return;
    }
    busy.current = true;
    onReading(true);
    try {
      const added: EvidenceFile[] = [];
      for (const file of chosen) added.push(await readEvidence(file));
      const result = combine(files, added);
      if (result.error !== undefined) {
        added.forEach((file) => file.preview && URL.revokeObjectURL(file.preview));
        onError(result.error);
      } else onFiles(result.files);
    } catch (failure) {
      onError(failure instanceof Error && failure.message ? failure.message : CHOICE_UNREADABLE);
    } finally {
      busy.current = false;
      onReading(false);
    }
  };
  return (
    <div className="ui-field evidence-picker">
      <span className="ui-field__label" id="evidence-picker-label">{label}</span>
      <p className="evidence-picker__count">{`已选 ${files.length} / ${MAX_FILES} 份`}</p>
      <label className={`orvex-upload${files.length >= MAX_FILES || reading ? " is-disabled" : ""}`}>
        <input
          type="file"
          multiple
          accept={ACCEPT}
          className="ui-visually-hidden"
          disabled={files.length >= MAX_FILES || reading}
          aria-labelledby="evidence-picker-label"
          aria-describedby="evidence-picker-hint"
          onChange={(event) => {
            const chosen = Array.from(event.target.files ?? []);
            event.target.value = "";
            void choose(chosen);
          }}
        />
        <Icon name="upload" size={16} />
        <span>{reading ? "正在读取…" : files.length ? "继续添加" : "选择图片或短视频"}</span>
      </label>
      {files.length === 0 ? <p>选择1–3张服务结果截图，可一次多选或分次添加</p> : (
        <ul className="evidence-picker__tiles">
          {files.map((file) => (
            <li key={file.data}>
              {isVideo(file) ? <video src={file.preview} controls muted aria-label={file.name} /> : <img src={file.data} alt={file.name} />}
              <span>{file.name}</span>
              <Button size="small" aria-label={`移除凭证 ${file.name}`} onClick={() => onFiles(files.filter((held) => held !== file))}>移除</Button>
            </li>
          ))}
        </ul>
      )}
      <small id="evidence-picker-hint" className="ui-field__help">{PICKER_HINT}</small>
      {error ? <small className="ui-field__error" role="alert">{error}</small> : null}
    </div>
  );
}
